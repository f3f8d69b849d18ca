// The kinship edges of the link graph: pages sharing a tag, a title family, a folder or an area
// are joined by a sliding window over each group's members in path order, plus the group's hub
// page (overview, readme, schema or index) joined to up to 40 members.
//
// Internal to the link graph (link_graph.h).
#pragma once

#include <cstdint>
#include <iterator>
#include <vector>

#include "lib/large_blocks.h"
#include "vault/queries/graph_page_scan.h"

namespace noteloom::vault::graph_build {

// One contribution to the edge record of a (first, second) pair: weights add up, and the record
// keeps the strongest relation among its contributions.
struct Contribution {
  std::uint32_t second;
  std::uint32_t weight;
  Relation relation;
};

// A kinship edge contribution before it is sorted into its first node's bucket.
struct GroupContribution {
  std::uint32_t first;
  Contribution contribution;
};
using GroupContributions = std::vector<GroupContribution, LargeBlockAllocator<GroupContribution>>;

// The weight and window of each kinship relation, by Relation value.
struct GroupRule {
  std::uint32_t weight;
  std::size_t window;
};
constexpr GroupRule kGroupRules[] = {
    {1, 1} /* area */, {2, 2} /* folder */, {3, 4} /* title */, {3, 3} /* tag */};

// The kinship edge contributions made from the groups of one hash shard.
struct GroupShard {
  GroupContributions edges;
};

// The kinship edge contributions of every group of the pages `kept` (walk order), by shard. Each
// contribution is also counted into bucket_sizes[its first node] (one entry per page), while the
// shard's contributions are still in cache.
std::vector<GroupShard> kinship_edges(const std::vector<PageScan*>& kept, ScanThreads threads,
                                      std::vector<std::uint32_t>& bucket_sizes);

}  // namespace noteloom::vault::graph_build
