// Page metadata and the property registry, which feed the property views: every page with its
// file facts, its header turned into typed JSON properties and the start of its body; and per
// property name an inferred type, a usage count and the most frequent values.
//
// The metadata scan lists every ".md" file of the vault, hidden folders included, except the page
// history under "_meta/history/"; newest first. Walked afresh on every call.
//
// Thread-safe; several calls may run at once.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "lib/json.h"
#include "lib/result.h"
#include "vault/queries/query_records.h"
#include "vault/queries/vault_walk.h"

namespace noteloom::vault {

// Every page, sorted by modification time (newest first; pages without one last), equal times by
// path. Fails with "Vault path does not exist" when the vault's status cannot be read. Pages that
// cannot be read as UTF-8 are left out; cloud placeholders are listed without properties.
Result<std::vector<PageMetadata>> get_all_pages_metadata_blocking(const std::filesystem::path& vault,
                                                                  ScanThreads threads = {});

// The header's properties as typed JSON values: "quoted" text, [a, b] lists, true/false, finite
// decimal numbers, else text. The last line of a key wins; empty values are ignored.
Json parse_frontmatter_to_json(std::string_view page_text);

// The registry over `pages` in the order given (a property's type is that of its first value met).
PropertyRegistry build_property_registry_from_pages(std::vector<PageMetadata> pages, ScanThreads threads = {});

}  // namespace noteloom::vault
