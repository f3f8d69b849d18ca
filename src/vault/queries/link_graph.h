// The weighted link graph: one node per visible page and weighted edges of five kinds, explicit
// wikilinks between pages and four kinds of kinship (a shared tag, a shared title family, the same
// folder, the same area). Kinship groups are joined by a sliding window over their members in path
// order plus an optional hub page (overview, readme, schema or index) joined to up to 40 members,
// so edges grow linearly with group sizes. Walked afresh on every call.
//
// Thread-safe; several calls may run at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/reply_text.h"
#include "lib/result.h"
#include "vault/queries/query_records.h"
#include "vault/queries/vault_walk.h"

namespace noteloom::vault {

// Nodes in walk order, edges in no defined order. Fails with "Vault path does not exist" when the
// vault's status cannot be read. Logs "[noteloom] graph: N nodes, M edges" to standard error.
// graph.nodes.release(threads), called with the same threads, frees the nodes fastest.
Result<GraphData> get_graph_data_blocking(const std::filesystem::path& vault, ScanThreads threads = {});

// The same graph's reply text, in parts: graph_json_parts of it, written by the threads that make
// the records while they are in cache rather than by a pass over the finished graph. Its edges
// come in no defined order. Fails and logs as get_graph_data_blocking.
Result<TextParts> get_graph_json_blocking(const std::filesystem::path& vault, ScanThreads threads = {});

// The title family: ASCII-lower-cased words of letters and digits, without the words "md",
// "copy", "test", "local", "draft", "remote", "testing", "conflict" and numbers, joined by spaces.
std::string normalize_title_family(std::string_view title);

}  // namespace noteloom::vault
