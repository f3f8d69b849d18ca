// Search, page lists and tag pages: three whole-vault queries over the pages (".md" files) outside
// every hidden folder, walked afresh on every call with nothing cached.
//
// Titles follow the full header reader: the header's title, else the file stem. Case-insensitive
// comparisons use the full Unicode lower-case mapping. Results follow the sequential walk order
// wherever a sort leaves ties, whatever `threads` says.
//
// Thread-safe; several calls may run at once. None of them fails: a missing vault gives an
// empty result.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "vault/queries/query_records.h"
#include "vault/queries/vault_walk.h"

namespace noteloom::vault {

// The best 20 pages whose title (score 1.0) or whole text, header included (score 0.5), contains
// `query` ignoring case; title hits first, walk order within a score.
std::vector<SearchResult> search_vault_blocking(const std::filesystem::path& vault, std::string_view query,
                                                ScanThreads threads = {});

// Every page as (title, path), by lower-cased title; a page that cannot be read is listed under
// its file stem.
std::vector<PageListEntry> get_all_pages_blocking(const std::filesystem::path& vault,
                                                  ScanThreads threads = {});

// The pages whose header tags include `tag` ignoring case, in the order of get_all_pages_blocking.
std::vector<PageListEntry> get_pages_with_tag_blocking(const std::filesystem::path& vault,
                                                       std::string_view tag, ScanThreads threads = {});

// The snippet around the first match: "..." + up to 40 bytes before `pos` (an offset into the
// lower-cased text) through 60 bytes after the query + "...", cut from `text` as read, line feeds
// turned into spaces; the middle is empty when a cut would split a character.
std::string search_snippet(std::string_view text, std::size_t pos, std::size_t query_bytes);

}  // namespace noteloom::vault
