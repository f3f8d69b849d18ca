// The link graph's edge records: the wikilink and kinship contributions of each pair of pages
// added up into one record, and each node's number of connections.
//
// Internal to the link graph (link_graph.h).
#pragma once

#include <cstdint>
#include <vector>

#include "vault/queries/graph_kinship.h"

namespace noteloom::vault::graph_build {

// The records of the resolved links of the pages `kept` (walk order; links[i] of them for page i)
// and of the kinship contributions (which are used up), and the degree of each page.
// bucket_sizes[i] is page i's links and kinship contributions with page i first.
void write_edge_records(const std::vector<PageScan*>& kept, const std::vector<std::uint32_t>& links,
                        const std::vector<std::uint32_t>& bucket_sizes, std::vector<GroupShard>& group_shards,
                        ScanThreads threads, GraphEdgeList& edges, std::vector<std::uint64_t>& degree);

}  // namespace noteloom::vault::graph_build
