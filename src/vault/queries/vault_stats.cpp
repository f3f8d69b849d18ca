/*
 * Counts a vault's pages, folders and links in two stages. The scan threads turn each kept entry
 * into a PageCount of its own, and the calling thread then adds these up, so the totals need no
 * lock.
 */
#include "vault/queries/vault_stats.h"

#include <optional>

#include "vault/frontmatter.h"
#include "vault/queries/page_text_reader.h"
#include "vault/queries/scan_names.h"
#include "vault/queries/wikilink_scan.h"
#include "vault/vault_paths.h"

namespace noteloom::vault {
namespace {

// What the scan found for one entry. The defaults stand for a page that could not be read: no
// links, no area.
struct PageCount {
  bool folder = false;
  std::uint64_t links = 0;
  std::optional<std::string> area;
};

}  // namespace

VaultStats get_vault_stats_blocking(const std::filesystem::path& vault, ScanThreads threads) {
  WalkRules rules;
  rules.descend = [](const WalkEntry& dir) { return !is_hidden(dir.name()); };
  // Leaving out the root keeps the vault directory out of the folder count. Folders are kept as
  // entries so that they can be counted.
  rules.keep = [](const WalkEntry& entry) {
    if (entry.is_root) return false;
    if (is_hidden(entry.name())) return false;
    return entry.is_dir() || has_md_extension(entry.name());
  };
  PerWorker<PageReader> readers(threads, vault);
  const std::vector<PageCount> pages =
      scan_vault<PageCount>(vault, rules, threads, [&](const WalkEntry& entry, unsigned worker) {
        PageCount page;
        // A reader per worker, so threads scanning at the same time do not share one.
        PageReader& reader = readers[worker];
        page.folder = entry.is_dir();
        if (page.folder || reader.read(entry).outcome == PageReadOutcome::kFailed) return page;
        const std::string_view text = reader.text();
        page.links = count_bracket_links(text);
        std::optional<Frontmatter> header = parse_frontmatter(text);
        if (header && header->area) page.area = std::move(header->area);
        return page;
      });

  VaultStats stats;
  for (const PageCount& page : pages) {
    // Folders stop here, so one named "x.md" adds nothing to the page count.
    if (page.folder) {
      ++stats.total_folders;
      continue;
    }
    ++stats.total_pages;
    stats.total_wikilinks += page.links;
    // A new area starts at zero. Pages without an area are in no group, so the groups may add up
    // to less than total_pages.
    if (page.area) ++stats.pages_by_area[*page.area];
  }
  return stats;
}

}  // namespace noteloom::vault
