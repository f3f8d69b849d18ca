// Wikilink resolution for the link graph: a link by path leads to the page at that path (the
// first in walk order to have it), a link by name to the first same-named page in the linking
// page's folder, else the first same-named page, and a link by any other text to the first page
// (walk order) whose header title it is.
//
// Internal to the link graph (link_graph.h).
#pragma once

#include <cstdint>
#include <vector>

#include "vault/queries/graph_page_scan.h"

namespace noteloom::vault::graph_build {

// Resolves the links of the pages `kept` (walk order) in place: each page's key ends are replaced
// by the nodes its links lead to (never itself). Returns how many each page has.
std::vector<std::uint32_t> resolve_links(const std::vector<PageScan*>& kept, ScanThreads threads);

}  // namespace noteloom::vault::graph_build
