#include "vault/queries/link_graph.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "vault/queries/block_list.h"
#include "vault/queries/graph_edge_records.h"
#include "vault/queries/graph_kinship.h"
#include "vault/queries/graph_links.h"
#include "vault/queries/graph_page_scan.h"
#include "vault/queries/graph_text.h"
#include "vault/queries/parallel_json.h"
#include "vault/queries/scan_helpers.h"
#include "vault/queries/text_arena.h"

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

namespace {

// Writes the text of scan's node either side of its connection count, and its id as JSON text,
// into `texts`.
void keep_node_text(PageScan& scan, std::string& scratch, TextArena& texts) {
  scratch.clear();
  append_json_string(scratch, scan.node->id);
  const std::size_t id = scratch.size();
  append_node_head(scratch, *scan.node);
  const std::size_t head = scratch.size() - id;
  append_node_tail(scratch, *scan.node);
  const std::string_view all = texts.keep(scratch);
  scan.quoted_id = all.substr(0, id);
  scan.node_head = all.substr(id, head);
  scan.node_tail = all.substr(id + head);
}

// What the two forms of the graph are written from: every kept page's scan (walk order), its
// resolved links and its kinship contributions.
struct GraphInputs {
  std::uint64_t cloud_only_pages = 0;
  const std::vector<PageScan*>& kept;
  const std::vector<std::uint32_t>& links;
  const std::vector<std::uint32_t>& bucket_sizes;
  std::vector<graph_build::GroupShard>& group_shards;
  // The nodes, store w made by scan worker w; `finish` may take them.
  std::vector<BlockList<GraphNode>>& node_stores;
};

// Whether the scan threads write each node's text beside the node.
enum class NodeTexts : bool { kNone, kWritten };

// Scans the vault and has finish(inputs) write the graph in its form; the scans (and the nodes
// `finish` left) are freed after, each on the thread that made it, where freeing is cheapest.
template <typename Finish>
auto build_graph(const std::filesystem::path& vault, ScanThreads threads, NodeTexts node_texts,
                 const Finish& finish) -> Result<decltype(finish(std::declval<GraphInputs&>()))> {
  struct stat st {};
  if (::stat(vault.c_str(), &st) != 0) return fail("Vault path does not exist");
  // Each thread keeps the scans of its pages and the nodes it made (block lists never move them);
  // only a pointer per entry is shared, as an array of whole scans would be written through once
  // more on this thread.
  struct ScanWorker {
    explicit ScanWorker(const std::filesystem::path& vault) : reader(vault) {}
    PageReader reader;
    graph_build::ScanScratch scratch;
    BlockList<PageScan> scans;
    BlockList<GraphNode> nodes;
    TextArena node_texts;
    std::string node_text;  // a node's text before it is kept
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
                                               if (scan.kept && node_texts == NodeTexts::kWritten) {
                                                 keep_node_text(scan, w.node_text, w.node_texts);
                                               }
                                               if (scan.kept) return &scan;
                                               w.nodes.pop_back();
                                               w.scans.pop_back();
                                               return nullptr;
                                             });

  const unsigned count = resolve_thread_count(threads);
  std::uint64_t cloud_only_pages = 0;
  for (unsigned w = 0; w < count; ++w) cloud_only_pages += workers[w].placeholders;
  std::vector<PageScan*> kept;  // the scan of each node, in walk order
  kept.reserve(scanned.size());
  for (PageScan* scan : scanned) {
    if (scan != nullptr) kept.push_back(scan);
  }
  const std::vector<std::uint32_t> links = graph_build::resolve_links(kept, threads);
  std::vector<std::uint32_t> bucket_sizes(links);
  std::vector<graph_build::GroupShard> group_shards = graph_build::kinship_edges(kept, threads, bucket_sizes);
  std::vector<BlockList<GraphNode>> node_stores(count);
  for (unsigned w = 0; w < count; ++w) node_stores[w] = std::move(workers[w].nodes);
  GraphInputs inputs{cloud_only_pages, kept, links, bucket_sizes, group_shards, node_stores};
  auto graph = finish(inputs);
  run_on_helpers(count, [&](unsigned worker) {
    workers[worker].scans = {};
    workers[worker].node_texts = {};
    node_stores[worker] = {};
  });
  return graph;
}

void log_graph_size(std::size_t nodes, std::size_t edges) {
  std::fprintf(stderr, "[noteloom] graph: %zu nodes, %zu edges\n", nodes, edges);
}

}  // namespace

Result<GraphData> get_graph_data_blocking(const std::filesystem::path& vault, ScanThreads threads) {
  return build_graph(vault, threads, NodeTexts::kNone, [&](GraphInputs& in) {
    GraphData graph;
    graph.cloud_only_pages = in.cloud_only_pages;
    const std::size_t n = in.kept.size();
    std::vector<std::uint64_t> degree;
    graph_build::write_edge_records(
        graph_build::merge_edge_records(in.kept, in.links, in.bucket_sizes, in.group_shards, threads),
        threads, graph.edges, degree);
    // The nodes stay where they were made and go to the graph as they are.
    std::vector<GraphNode*> order(n);
    parallel_for(n, threads, [&](std::size_t begin, std::size_t end, unsigned) {
      for (std::size_t i = begin; i < end; ++i) {
        GraphNode* node = in.kept[i]->node;
        node->connections = degree[i];
        order[i] = node;
      }
    });
    graph.nodes = GraphNodeList(std::move(in.node_stores), std::move(order));
    in.node_stores.clear();  // nothing is left for the scan threads to free
    in.node_stores.resize(resolve_thread_count(threads));
    log_graph_size(graph.nodes.size(), graph.edges.size());
    return graph;
  });
}

Result<TextParts> get_graph_json_blocking(const std::filesystem::path& vault, ScanThreads threads) {
  return build_graph(vault, threads, NodeTexts::kWritten, [&](GraphInputs& in) {
    const std::size_t n = in.kept.size();
    const QuotedIds ids =
        QuotedIds::copying(n, threads, [&](std::size_t i) { return in.kept[i]->quoted_id; });
    TextParts parts;
    std::string head = "{\"cloud_only_pages\":";
    append_number(head, in.cloud_only_pages);
    head += ",\"edges\":[";
    parts.push_back(std::move(head));
    std::vector<std::uint64_t> degree;
    graph_build::MergedRecords records =
        graph_build::merge_edge_records(in.kept, in.links, in.bucket_sizes, in.group_shards, threads);
    graph_build::write_edge_text(records, ids, threads, parts, degree);
    std::size_t edges = 0;
    for (const std::size_t merged : records.merged) edges += merged;
    records = {};
    parts.emplace_back("],\"nodes\":[");
    // Each node's text was written by its scan thread but for its number of connections.
    add_json_item_parts(parts, n, threads, kNodeTextBytes + ids.mean_size(),
                        [&](std::string& text, std::size_t i, unsigned) {
                          // The scans lie with the threads that made them: each is fetched some
                          // nodes ahead, then its texts.
                          if (i + 8 < n) __builtin_prefetch(in.kept[i + 8]);
                          if (i + 4 < n) __builtin_prefetch(in.kept[i + 4]->node_head.data());
                          const PageScan& scan = *in.kept[i];
                          text += scan.node_head;
                          append_number(text, degree[i]);
                          text += scan.node_tail;
                        });
    parts.emplace_back("]}");
    log_graph_size(n, edges);
    return parts;
  });
}

}  // namespace noteloom::vault
