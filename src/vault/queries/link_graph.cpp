#include "vault/queries/link_graph.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "vault/queries/block_list.h"
#include "vault/queries/graph_edge_records.h"
#include "vault/queries/graph_kinship.h"
#include "vault/queries/graph_links.h"
#include "vault/queries/graph_page_scan.h"
#include "vault/queries/scan_helpers.h"

namespace noteloom::vault {

using graph_build::PageScan;

std::string normalize_title_family(std::string_view title) {
  static constexpr std::string_view kDropped[] = {"md",    "copy",   "test",    "local",
                                                  "draft", "remote", "testing", "conflict"};
  std::string family;
  std::string word;
  const auto finish_word = [&] {
    if (word.empty()) return;
    const bool digits_only =
        std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
    const bool dropped = std::find(std::begin(kDropped), std::end(kDropped), word) != std::end(kDropped);
    if (!digits_only && !dropped) {
      if (!family.empty()) family.push_back(' ');
      family += word;
    }
    word.clear();
  };
  for (char c : title) {
    const unsigned char u = static_cast<unsigned char>(c);
    if ((u >= 'A' && u <= 'Z')) {
      word.push_back(static_cast<char>(u + 32));
    } else if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')) {
      word.push_back(c);
    } else {
      finish_word();
    }
  }
  finish_word();
  return family;
}

Result<GraphData> get_graph_data_blocking(const std::filesystem::path& vault, ScanThreads threads) {
  struct stat st {};
  if (::stat(vault.c_str(), &st) != 0) return fail("Vault path does not exist");
  // Each thread keeps the scans of its pages and the nodes it made (block lists never move them);
  // only a pointer per entry is shared, as an array of whole scans would be written through once
  // more on this thread. The nodes stay where they were made and go to the graph as they are.
  struct ScanWorker {
    explicit ScanWorker(const std::filesystem::path& vault) : reader(vault) {}
    PageReader reader;
    graph_build::ScanScratch scratch;
    BlockList<PageScan> scans;
    BlockList<GraphNode> nodes;
    std::uint64_t placeholders = 0;
  };
  PerWorker<ScanWorker> workers(threads, vault);
  const auto scanned = scan_vault<PageScan*>(vault, graph_build::graph_walk_rules(), threads,
                                             [&](const WalkEntry& entry, unsigned worker) -> PageScan* {
                                               ScanWorker& w = workers[worker];
                                               PageScan& scan = w.scans.emplace_back();
                                               scan.node = &w.nodes.emplace_back();
                                               graph_build::scan_page(w.reader, w.scratch, entry, scan);
                                               if (scan.placeholder) ++w.placeholders;
                                               if (scan.kept) return &scan;
                                               w.nodes.pop_back();
                                               w.scans.pop_back();
                                               return nullptr;
                                             });

  GraphData graph;
  for (unsigned w = 0; w < resolve_thread_count(threads); ++w)
    graph.cloud_only_pages += workers[w].placeholders;
  std::vector<PageScan*> kept;  // the scan of each node, in walk order
  kept.reserve(scanned.size());
  for (PageScan* scan : scanned) {
    if (scan != nullptr) kept.push_back(scan);
  }
  const std::size_t n = kept.size();
  const auto page = [&](std::uint32_t i) -> PageScan& { return *kept[i]; };

  const std::vector<std::uint32_t> links = graph_build::resolve_links(kept, threads);
  std::vector<std::uint32_t> bucket_sizes(links);
  std::vector<graph_build::GroupShard> group_shards = graph_build::kinship_edges(kept, threads, bucket_sizes);
  std::vector<std::uint64_t> degree;
  graph_build::write_edge_records(kept, links, bucket_sizes, group_shards, threads, graph.edges, degree);

  std::vector<GraphNode*> order(n);
  parallel_for(n, threads, [&](std::size_t begin, std::size_t end, unsigned) {
    for (std::size_t i = begin; i < end; ++i) {
      GraphNode* node = page(static_cast<std::uint32_t>(i)).node;
      node->connections = degree[i];
      order[i] = node;
    }
  });
  const unsigned count = resolve_thread_count(threads);
  std::vector<BlockList<GraphNode>> stores(count);
  for (unsigned w = 0; w < count; ++w) stores[w] = std::move(workers[w].nodes);
  graph.nodes = GraphNodeList(std::move(stores), std::move(order));
  // Each thread frees the scans it made, where freeing is cheapest.
  run_on_helpers(count, [&](unsigned worker) { workers[worker].scans = {}; });
  std::fprintf(stderr, "[noteloom] graph: %zu nodes, %zu edges\n", graph.nodes.size(), graph.edges.size());
  return graph;
}

}  // namespace noteloom::vault
