/*
 * Finds the pages that link to one target page, or counts the links. Both entry points first
 * gather the target's names, then walk the vault on several workers, each reading pages through
 * its own reader and testing every wikilink target it meets against those names. The list scan
 * goes line by line and stops at a page's first match, while the count scan runs over the whole
 * text. The per-page results are put together on the calling thread once the scan has returned.
 */
#include "vault/queries/backlinks.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>

#include "vault/frontmatter.h"
#include "vault/link_names.h"
#include "vault/queries/page_text_reader.h"
#include "vault/queries/scan_names.h"
#include "vault/queries/wikilink_scan.h"
#include "vault/vault_io.h"
#include "vault/vault_paths.h"

namespace noteloom::vault {
namespace {

// Counted in characters, not bytes: in UTF-8 the context can take up to 800 bytes.
constexpr std::size_t kContextCharacters = 200;

// The first `count` characters of valid UTF-8 `text`.
std::string_view first_characters(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t seen = 0; i < text.size(); ++i) {
    // Continuation bytes (10xxxxxx) are stepped over uncounted, so the cut falls just before a
    // lead byte and never splits a character. For "aéb" and a count of 2, the loop stops at index
    // 3 and keeps three bytes.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (seen == count) break;
      ++seen;
    }
  }
  return text.substr(0, i);
}

// The names of the target page, its title read from its header when the page can be read.
LinkTargetNames target_names(const std::filesystem::path& vault, std::string_view target_path) {
  // Stays empty when the path does not resolve or the page cannot be read; the names then come
  // from the path alone.
  std::optional<std::string> title;
  if (auto resolved = resolve_vault_path(vault, target_path)) {
    if (auto text = read_text_file(resolved->full)) title = extract_title_from_frontmatter_str(*text);
  }
  return LinkTargetNames(target_path, std::move(title));
}

// The walk of both scans: files (links followed) below the vault, no hidden-name test.
WalkRules backlink_walk_rules(bool by_extension) {
  WalkRules rules;
  rules.keep = [by_extension](const WalkEntry& entry) {
    if (!entry.is_file()) return false;
    const std::string_view name = entry.name();
    // The plain suffix test is case-sensitive: "NOTE.MD" fails it.
    return by_extension ? has_md_extension(name) : name.ends_with(".md");
  };
  return rules;
}

}  // namespace

Result<std::vector<BacklinkResult>> get_backlinks_blocking(const std::filesystem::path& vault,
                                                           std::string_view target_path,
                                                           ScanThreads threads) {
  const LinkTargetNames names = target_names(vault, target_path);
  PerWorker<PageReader> readers(threads, vault);
  auto scanned = scan_vault<std::optional<BacklinkResult>>(
      vault, backlink_walk_rules(true), threads,
      [&](const WalkEntry& entry, unsigned worker) -> std::optional<BacklinkResult> {
        if (entry.is_root) return std::nullopt;
        std::string path = lossy_text(entry.rel_path());
        // Compared byte for byte, so target_path has to be spelled as the walk spells relative
        // paths for the page to be left out.
        if (path == target_path) return std::nullopt;
        PageReader& reader = readers[worker];
        if (reader.read(entry).outcome == PageReadOutcome::kFailed) return std::nullopt;
        const std::string_view all = reader.text();
        std::size_t line_start = 0;
        // A start equal to the size is still a valid, empty last line, as in an empty page or
        // after a final newline.
        while (line_start <= all.size()) {
          const std::size_t feed = all.find('\n', line_start);
          std::string_view line = all.substr(
              line_start, feed == std::string_view::npos ? std::string_view::npos : feed - line_start);
          if (feed != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
          bool linked = false;
          for_each_wikilink(line, [&](std::string_view target) {
            // Stopping at the match also protects the flag, which a later link to another page
            // would set back to false.
            linked = names.matches(target);
            return !linked;
          });
          if (linked) {
            std::optional<std::string> title = extract_title_from_frontmatter_str(all);
            // The line is a view into the reader's text, and the reader goes on to other pages, so
            // the result takes its own copy.
            return BacklinkResult{std::move(path), title ? std::move(*title) : file_stem_text(entry.name()),
                                  std::string(first_characters(line, kContextCharacters))};
          }
          if (feed == std::string_view::npos) break;
          line_start = feed + 1;
        }
        return std::nullopt;
      });

  std::vector<BacklinkResult> results;
  for (auto& item : scanned) {
    if (item) results.push_back(std::move(*item));
  }
  return results;
}

Result<std::uint64_t> count_backlinks_blocking(const std::filesystem::path& vault,
                                               std::string_view target_path, ScanThreads threads) {
  struct stat st {};
  if (::stat(vault.c_str(), &st) != 0) return fail("Vault path does not exist");
  const LinkTargetNames names = target_names(vault, target_path);
  PerWorker<PageReader> readers(threads, vault);
  const auto scanned =
      scan_vault<std::uint64_t>(vault, backlink_walk_rules(false), threads,
                                [&](const WalkEntry& entry, unsigned worker) -> std::uint64_t {
                                  if (entry.is_root || lossy_text(entry.rel_path()) == target_path) return 0;
                                  PageReader& reader = readers[worker];
                                  if (reader.read(entry).outcome == PageReadOutcome::kFailed) return 0;
                                  std::uint64_t count = 0;
                                  // Always going on counts repeats: two links to the target on one
                                  // line and one further down add 3.
                                  for_each_wikilink(reader.text(), [&](std::string_view target) {
                                    if (names.matches(target)) ++count;
                                    return true;
                                  });
                                  return count;
                                });
  std::uint64_t total = 0;
  for (std::uint64_t c : scanned) total += c;
  return total;
}

}  // namespace noteloom::vault
