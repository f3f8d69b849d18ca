// Vault statistics: pages, folders and wikilinks counted over the visible part of the vault (an
// entry whose own name is hidden is skipped with everything below it), and pages grouped by their
// header's area. Walked afresh on every call.
//
// Thread-safe; several calls may run at once.
#pragma once

#include <filesystem>

#include "vault/queries/query_records.h"
#include "vault/queries/vault_walk.h"

namespace noteloom::vault {

// Never fails: a missing vault gives all-zero statistics. A page that cannot be read still counts
// as a page, with no links and no area.
VaultStats get_vault_stats_blocking(const std::filesystem::path& vault, ScanThreads threads = {});

}  // namespace noteloom::vault
