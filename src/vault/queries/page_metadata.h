// Page metadata, which feeds the property views: every page with its file facts, its header turned
// into typed JSON properties and the start of its body.
//
// The metadata scan lists every ".md" file of the vault, hidden folders included, except the page
// history under "_meta/history/"; newest first. Walked afresh on every call.
//
// Thread-safe; several calls may run at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "lib/json.h"
#include "lib/result.h"
#include "vault/queries/page_text_reader.h"
#include "vault/queries/query_records.h"
#include "vault/queries/vault_walk.h"

namespace noteloom::vault {

// Every page, sorted by modification time (newest first; pages without one last), equal times by
// path. Fails with "Vault path does not exist" when the vault's status cannot be read. Pages that
// cannot be read as UTF-8 are left out; cloud placeholders are listed without properties.
// `made_by`, when given, receives for each page the scan worker that made its record, with which
// release_by_maker frees the list fastest.
Result<PageMetadataList> get_all_pages_metadata_blocking(const std::filesystem::path& vault,
                                                                  ScanThreads threads = {},
                                                                  std::vector<std::uint16_t>* made_by = nullptr);

// The header's properties as typed JSON values: "quoted" text, [a, b] lists, true/false, finite
// decimal numbers, else text. The last line of a key wins; empty values are ignored.
Json parse_frontmatter_to_json(std::string_view page_text);

// What the property registry's scan shares with the metadata scan, so that it lists the same pages
// in the same order: the pages listed, the time a page is sorted by (its modification time in
// seconds, -1 when it shows none) and the order itself (newest first, then by path).
WalkRules metadata_walk_rules();
std::int64_t metadata_sort_seconds(const PageRead& read);
inline bool metadata_before(std::int64_t a_seconds, std::string_view a_path, std::int64_t b_seconds,
                            std::string_view b_path) {
  if (a_seconds != b_seconds) return a_seconds > b_seconds;
  return a_path < b_path;
}

}  // namespace noteloom::vault
