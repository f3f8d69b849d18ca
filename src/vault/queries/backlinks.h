// Backlinks and backlink counts: which pages link to a given page with a wikilink, and how often.
// Both walk every ".md" file of the vault, hidden folders included (a page in the trash still
// counts as a source), read afresh on every call.
//
// A link points at the page P when its target names P (link_names.h): by P's file stem, by P's path
// with or without its ".md" endings, or by P's title, with any "#heading" and "|alias" after it.
// A page is never its own backlink.
//
// Thread-safe; several calls may run at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "lib/result.h"
#include "vault/queries/query_records.h"
#include "vault/queries/vault_walk.h"

namespace noteloom::vault {

// One entry per linking page, in walk order, with the first line that links to the target.
// A missing vault gives an empty list.
Result<std::vector<BacklinkResult>> get_backlinks_blocking(const std::filesystem::path& vault,
                                                           std::string_view target_path,
                                                           ScanThreads threads = {});

// Every link to the target across the vault (several per line and per page count separately).
// Fails with "Vault path does not exist" when the vault's status cannot be read.
Result<std::uint64_t> count_backlinks_blocking(const std::filesystem::path& vault,
                                               std::string_view target_path, ScanThreads threads = {});

}  // namespace noteloom::vault
