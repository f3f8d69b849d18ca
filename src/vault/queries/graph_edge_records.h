// The link graph's edge records: the wikilink and kinship contributions of each pair of pages
// added up into one record, and each node's number of connections; the records written as edges
// or as their JSON text, while they are in cache.
//
// Internal to the link graph (link_graph.h).
#pragma once

#include <cstdint>
#include <vector>

#include "lib/default_init_allocator.h"
#include "lib/reply_text.h"
#include "vault/queries/graph_kinship.h"
#include "vault/queries/graph_text.h"

namespace noteloom::vault::graph_build {

// Every page's edge records: the contributions to each pair of pages merged into one, kept at the
// front of the page's bucket. Page i's records are contributions[bucket_start[i] + k] for k below
// merged[i].
struct MergedRecords {
  std::vector<Contribution, DefaultInitAllocator<Contribution, LargeBlockAllocator<Contribution>>>
      contributions;
  std::vector<std::size_t> bucket_start;
  std::vector<std::size_t> merged;
};

// The records of the resolved links of the pages `kept` (walk order; links[i] of them for page i)
// and of the kinship contributions (which are used up). bucket_sizes[i] is page i's links and
// kinship contributions with page i first.
MergedRecords merge_edge_records(const std::vector<PageScan*>& kept, const std::vector<std::uint32_t>& links,
                                 const std::vector<std::uint32_t>& bucket_sizes,
                                 std::vector<GroupShard>& group_shards, ScanThreads threads);

// The records as edges, and the degree of each page.
void write_edge_records(const MergedRecords& records, ScanThreads threads, GraphEdgeList& edges,
                        std::vector<std::uint64_t>& degree);

// The records' JSON objects, comma-separated, added to `parts` in parts of about a megabyte, each
// written by the thread that read its records, in the order of the records; and the degree of
// each page.
void write_edge_text(const MergedRecords& records, const QuotedIds& ids, ScanThreads threads,
                     TextParts& parts, std::vector<std::uint64_t>& degree);

}  // namespace noteloom::vault::graph_build
