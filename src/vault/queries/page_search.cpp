#include "vault/queries/page_search.h"

#include <string.h>

#include <algorithm>
#include <optional>

#include "lib/unicode_lower.h"
#include "vault/frontmatter.h"
#include "vault/queries/page_text_reader.h"
#include "vault/queries/parallel_sort.h"
#include "vault/queries/scan_names.h"

namespace noteloom::vault {
namespace {

constexpr std::size_t kMaxSearchResults = 20;

std::string title_of(std::string_view text, const WalkEntry& entry) {
  std::optional<Frontmatter> header = parse_frontmatter(text);
  if (header && header->title) return std::move(*header->title);
  return file_stem_text(entry.name());
}

bool is_char_boundary(std::string_view text, std::size_t at) {
  return at == 0 || at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

// Offset of `needle` in `haystack`, or npos.
std::size_t find_bytes(std::string_view haystack, std::string_view needle) {
  if (needle.empty()) return 0;
  const void* hit = ::memmem(haystack.data(), haystack.size(), needle.data(), needle.size());
  return hit == nullptr ? std::string_view::npos
                        : static_cast<std::size_t>(static_cast<const char*>(hit) - haystack.data());
}

// Whether the text holds one of the two characters whose lower-case form holds an ASCII letter:
// U+0130 ("i" and a combining dot) and U+212A KELVIN SIGN ("k").
bool has_character_lowering_to_ascii(std::string_view text) {
  const auto holds = [&](std::string_view sequence) {
    for (std::size_t from = 0;;) {
      const std::size_t at = text.find(sequence.front(), from);
      if (at == std::string_view::npos) return false;
      if (text.substr(at).starts_with(sequence)) return true;
      from = at + 1;
    }
  };
  return holds("\xC4\xB0") || holds("\xE2\x84\xAA");
}

// Where `lowered_query` first occurs in the lower-cased `text` (an offset into that lower-cased
// text), or npos. Lower-casing keeps ASCII bytes ASCII and turns every other character into
// non-ASCII bytes except the two above, so on a page without them an ASCII query occurs in the
// lower-cased text exactly when it occurs in the text ignoring ASCII case, at the same offset on
// an ASCII page. Only a non-ASCII page with such a hit, a page with those characters or a
// non-ASCII query pays for full lower-casing (a piece at a time, in `scratch`).
std::size_t find_in_lowered(std::string_view text, bool ascii_page, std::string_view lowered_query,
                            bool query_ascii, std::string& scratch) {
  if (!query_ascii) {
    if (ascii_page) return std::string_view::npos;  // an ASCII page cannot hold a non-ASCII query
  } else if (ascii_page) {
    return find_ascii_ignoring_case(text, lowered_query);
  } else if (!has_character_lowering_to_ascii(text) &&
             find_ascii_ignoring_case(text, lowered_query) == std::string_view::npos) {
    return std::string_view::npos;
  }
  return find_in_lowercase(text, lowered_query, scratch);
}

// Per-thread reader and buffers reused from page to page.
// WARNING: the buffers hold the last page's text: each is emptied before it is written
// (append_lowercase appends, find_in_lowercase drops what it holds), and no result may keep a view
// into them.
struct SearchScratch {
  explicit SearchScratch(const std::filesystem::path& vault) : reader(vault) {}
  PageReader reader;
  std::string lowered;
  std::string lowered_title;
};

// A page of a list, with the lower-cased title it is sorted by; no entry when it is not listed.
struct ListedPage {
  std::optional<PageListEntry> entry;
  std::string key;
};

ListedPage listed_page(std::string title, const WalkEntry& entry) {
  ListedPage page;
  page.key = to_lowercase(title);
  page.entry.emplace(std::move(title), lossy_text(entry.rel_path()));
  return page;
}

std::vector<PageListEntry> sorted_by_lower_title(std::vector<ListedPage>& listed, ScanThreads threads) {
  std::vector<std::size_t> order;
  order.reserve(listed.size());
  for (std::size_t i = 0; i < listed.size(); ++i) {
    if (listed[i].entry) order.push_back(i);
  }
  parallel_stable_sort(order, threads,
                       [&](std::size_t a, std::size_t b) { return listed[a].key < listed[b].key; });
  std::vector<PageListEntry> out;
  out.reserve(order.size());
  for (std::size_t i : order) out.push_back(std::move(*listed[i].entry));
  return out;
}

}  // namespace

std::string search_snippet(std::string_view text, std::size_t pos, std::size_t query_bytes) {
  const std::size_t start = pos < 40 ? 0 : pos - 40;
  const std::size_t end = std::min(text.size(), pos + query_bytes + 60);
  std::string snippet = "...";
  if (start < end && start != text.size() && is_char_boundary(text, start) && is_char_boundary(text, end)) {
    const std::size_t from = snippet.size();
    snippet.append(text.substr(start, end - start));
    std::replace(snippet.begin() + static_cast<std::ptrdiff_t>(from), snippet.end(), '\n', ' ');
  }
  snippet += "...";
  return snippet;
}

std::vector<SearchResult> search_vault_blocking(const std::filesystem::path& vault, std::string_view query,
                                                ScanThreads threads) {
  const std::string lowered_query = to_lowercase(query);
  const bool query_ascii = first_non_ascii(lowered_query) == lowered_query.size();
  PerWorker<SearchScratch> scratches(threads, vault);
  auto scanned = scan_vault<std::optional<SearchResult>>(
      vault, user_page_walk_rules(), threads,
      [&](const WalkEntry& entry, unsigned worker) -> std::optional<SearchResult> {
        SearchScratch& scratch = scratches[worker];
        const PageRead read = scratch.reader.read(entry);
        if (read.outcome == PageReadOutcome::kFailed) return std::nullopt;
        const std::string_view text = scratch.reader.text();
        std::string title = title_of(text, entry);

        const std::size_t pos =
            find_in_lowered(text, read.ascii, lowered_query, query_ascii, scratch.lowered);
        scratch.lowered_title.clear();
        append_lowercase(title, scratch.lowered_title);
        double score = 0.0;
        if (find_bytes(scratch.lowered_title, lowered_query) != std::string_view::npos) {
          score = 1.0;
        } else if (pos != std::string_view::npos) {
          score = 0.5;
        } else {
          return std::nullopt;
        }
        SearchResult hit;
        hit.path = lossy_text(entry.rel_path());
        hit.title = std::move(title);
        hit.score = score;
        if (pos != std::string_view::npos) hit.snippet = search_snippet(text, pos, query.size());
        return hit;
      });

  // Hits in walk order, then the stable sort by score.
  std::vector<SearchResult> results;
  for (std::optional<SearchResult>& hit : scanned) {
    if (hit) results.push_back(std::move(*hit));
  }
  std::stable_sort(results.begin(), results.end(),
                   [](const SearchResult& a, const SearchResult& b) { return a.score > b.score; });
  if (results.size() > kMaxSearchResults) results.resize(kMaxSearchResults);
  return results;
}

std::vector<PageListEntry> get_all_pages_blocking(const std::filesystem::path& vault, ScanThreads threads) {
  PerWorker<PageReader> readers(threads, vault);
  const WalkRules rules = user_page_walk_rules();
  auto scanned = scan_vault<ListedPage>(vault, rules, threads, [&](const WalkEntry& entry, unsigned worker) {
    PageReader& reader = readers[worker];
    const PageRead read = reader.read(entry);
    return listed_page(read.outcome == PageReadOutcome::kFailed ? file_stem_text(entry.name())
                                                                : title_of(reader.text(), entry),
                       entry);
  });
  return sorted_by_lower_title(scanned, threads);
}

std::vector<PageListEntry> get_pages_with_tag_blocking(const std::filesystem::path& vault,
                                                       std::string_view tag, ScanThreads threads) {
  const std::string lowered_tag = to_lowercase(tag);
  PerWorker<PageReader> readers(threads, vault);
  const WalkRules rules = user_page_walk_rules();
  auto scanned = scan_vault<ListedPage>(vault, rules, threads, [&](const WalkEntry& entry, unsigned worker) {
    PageReader& reader = readers[worker];
    if (reader.read(entry).outcome == PageReadOutcome::kFailed) return ListedPage{};
    std::optional<Frontmatter> header = parse_frontmatter(reader.text());
    if (!header || !header->tags) return ListedPage{};
    const bool tagged = std::any_of(header->tags->begin(), header->tags->end(),
                                    [&](const std::string& t) { return to_lowercase(t) == lowered_tag; });
    if (!tagged) return ListedPage{};
    return listed_page(header->title ? std::move(*header->title) : file_stem_text(entry.name()), entry);
  });
  return sorted_by_lower_title(scanned, threads);
}

}  // namespace noteloom::vault
