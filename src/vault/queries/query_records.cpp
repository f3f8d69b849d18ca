#include "vault/queries/query_records.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <span>
#include <string_view>
#include <utility>

#include "lib/reply_text.h"
#include "vault/queries/parallel_json.h"

namespace noteloom::vault {

Json to_json(const SearchResult& result) {
  Json out = Json::object();
  out["path"] = result.path;
  out["title"] = result.title;
  out["snippet"] = result.snippet;
  out["score"] = result.score;
  return out;
}

Json to_json(const BacklinkResult& result) {
  Json out = Json::object();
  out["path"] = result.path;
  out["title"] = result.title;
  out["context"] = result.context;
  return out;
}

Json to_json(const VaultStats& stats) {
  Json areas = Json::object();
  for (const auto& [area, count] : stats.pages_by_area) areas[area] = count;
  Json out = Json::object();
  out["total_pages"] = stats.total_pages;
  out["total_folders"] = stats.total_folders;
  out["total_wikilinks"] = stats.total_wikilinks;
  out["pages_by_area"] = std::move(areas);
  return out;
}

Json to_json(const PageMetadata& page) {
  Json out = Json::object();
  out["path"] = page.path;
  out["file_name"] = page.file_name;
  out["file_size"] = page.file_size;
  out["file_created"] = page.file_created;
  out["file_modified"] = page.file_modified;
  out["properties"] = page.properties.is_null() ? Json::object() : page.properties;
  out["body_preview"] = page.body_preview;
  return out;
}

Json to_json(const PropertyRegistryEntry& entry) {
  Json out = Json::object();
  out["property_type"] = entry.property_type;
  out["usage_count"] = entry.usage_count;
  out["known_values"] = entry.known_values;
  return out;
}

Json to_json(const GraphNode& node) {
  Json out = Json::object();
  out["id"] = node.id;
  out["title"] = node.title;
  out["area"] = node.area;
  out["folder"] = node.folder;
  out["node_type"] = node.node_type;
  out["tags"] = node.tags;
  out["confidence"] = node.confidence;
  out["created"] = node.created;
  out["updated"] = node.updated;
  out["connections"] = node.connections;
  return out;
}

Json to_json(const GraphData& graph) {
  Json out = Json::object();
  out["cloud_only_pages"] = graph.cloud_only_pages;
  out["nodes"] = list_to_json(graph.nodes);
  Json edges = Json::array();
  edges.get_ref<Json::array_t&>().reserve(graph.edges.size());
  for (const GraphEdge& edge : graph.edges) {
    Json item = Json::object();
    item["source"] = graph.nodes[edge.source].id;
    item["target"] = graph.nodes[edge.target].id;
    item["weight"] = edge.weight;
    item["relation_type"] = edge.relation_type;
    edges.push_back(std::move(item));
  }
  out["edges"] = std::move(edges);
  return out;
}

namespace {

// Every node's id as JSON text, written once (an edge names two nodes by their ids, and a large
// graph has millions of edges) and kept back to back in one block. An edge's target may be any
// node: with an id per string, each edge's target cost two cache misses (the string, then its
// text), about a third of the whole text's time at a hundred thousand pages.
class QuotedIds {
 public:
  QuotedIds(const GraphNodeList& nodes, ScanThreads threads) : starts_(nodes.size() + 1, 0) {
    const std::size_t n = nodes.size();
    // Each id is escaped twice, to size the block and then to fill it, rather than kept in a
    // string of its own in between.
    PerWorker<std::string> scratch(threads);
    const auto for_each_quoted = [&](const auto& use) {
      parallel_for(n, threads, [&](std::size_t begin, std::size_t end, unsigned worker) {
        std::string& quoted = scratch[worker];
        for (std::size_t i = begin; i < end; ++i) {
          quoted.clear();
          append_json_string(quoted, nodes[i].id);
          use(i, quoted);
        }
      });
    };
    for_each_quoted([&](std::size_t i, const std::string& quoted) { starts_[i + 1] = quoted.size(); });
    for (std::size_t i = 0; i < n; ++i) starts_[i + 1] += starts_[i];
    text_.resize(starts_[n]);
    for_each_quoted([&](std::size_t i, const std::string& quoted) {
      std::memcpy(text_.data() + starts_[i], quoted.data(), quoted.size());
    });
  }

  std::string_view operator[](std::size_t node) const {
    return std::string_view(text_).substr(starts_[node], starts_[node + 1] - starts_[node]);
  }
  // Asks for the cache lines of node's offset, then (a step later, once the offset is in) of its
  // text, ahead of a read of node's text.
  void prefetch_start(std::size_t node) const { __builtin_prefetch(starts_.data() + node); }
  void prefetch_text(std::size_t node) const { __builtin_prefetch(text_.data() + starts_[node]); }
  // The mean size of an id's text, rounded up.
  std::size_t mean_size() const { return starts_.size() == 1 ? 0 : text_.size() / (starts_.size() - 1) + 1; }

 private:
  std::string text_;
  std::vector<std::size_t> starts_;  // node i's text is [starts_[i], starts_[i + 1])
};

// What the members of the graph's records are written from beside the record itself.
struct GraphText {
  const GraphNodeList& nodes;
  const QuotedIds& quoted_ids;
};

// One member of a node's or an edge's object in the graph's JSON text: its name, and the writer of
// its value from the record.
template <typename Record>
struct GraphMember {
  std::string_view name;
  void (*write)(JsonObjectText& object, std::string_view name, const Record& record, const GraphText& graph);
};

template <auto kField>
constexpr auto field = [](JsonObjectText& object, std::string_view name, const auto& record,
                          const GraphText&) { object.member(name, record.*kField); };
template <auto kEnd>
constexpr auto edge_end =
    [](JsonObjectText& object, std::string_view name, const GraphEdge& edge, const GraphText& graph) {
      object.raw_member(name, graph.quoted_ids[edge.*kEnd]);
    };

constexpr GraphMember<GraphEdge> kEdgeMembers[] = {
    {"relation_type", field<&GraphEdge::relation_type>},
    {"source", edge_end<&GraphEdge::source>},
    {"target", edge_end<&GraphEdge::target>},
    {"weight", field<&GraphEdge::weight>},
};
constexpr GraphMember<GraphNode> kNodeMembers[] = {
    {"area", field<&GraphNode::area>},
    {"confidence", field<&GraphNode::confidence>},
    {"connections", field<&GraphNode::connections>},
    {"created", field<&GraphNode::created>},
    {"folder", field<&GraphNode::folder>},
    {"id", field<&GraphNode::id>},
    {"node_type", field<&GraphNode::node_type>},
    {"tags", field<&GraphNode::tags>},
    {"title", field<&GraphNode::title>},
    {"updated", field<&GraphNode::updated>},
};

// The tree serialiser writes an object's members sorted by name: the direct text equals its text
// only while each table is sorted so too.
template <typename Record>
constexpr bool sorted_by_name(std::span<const GraphMember<Record>> members) {
  return std::ranges::is_sorted(members, {}, &GraphMember<Record>::name);
}
static_assert(sorted_by_name<GraphEdge>(kEdgeMembers) && sorted_by_name<GraphNode>(kNodeMembers));

// Writes `record` as the object of the members kMembers. The table is a template argument so that
// the member calls are expanded at compile time and each writer is inlined, as hand-written calls
// would be: a graph's text runs to millions of objects.
template <const auto& kMembers, typename Record>
void write_graph_item(std::string& text, const Record& record, const GraphText& graph) {
  JsonObjectText object(text);
  [&]<std::size_t... k>(std::index_sequence<k...>) {
    (kMembers[k].write(object, kMembers[k].name, record, graph), ...);
  }
  (std::make_index_sequence<std::size(kMembers)>());
  object.end();
}

// The expected size of a node's text: its fixed members' names and punctuation, and room for the
// values of a typical page.
constexpr std::size_t kNodeBytes = 384;
// An edge's text without its two ids.
constexpr std::size_t kEdgeBytes = 72;
// How many edges ahead the target's id is fetched.
constexpr std::size_t kIdsAhead = 8;

}  // namespace

TextParts graph_json_parts(const GraphData& graph, ScanThreads threads) {
  const std::size_t n = graph.nodes.size();
  const QuotedIds quoted_ids(graph.nodes, threads);
  const GraphText text_of{graph.nodes, quoted_ids};
  const std::size_t mean_id = quoted_ids.mean_size();

  TextParts parts;
  std::string head = "{\"cloud_only_pages\":";
  append_number(head, graph.cloud_only_pages);
  head += ",\"edges\":[";
  parts.push_back(std::move(head));
  const std::size_t m = graph.edges.size();
  add_json_item_parts(parts, m, threads, kEdgeBytes + 2 * mean_id, [&](std::string& text, std::size_t i) {
    // An edge's target may be any node, its id's text far from the last one read: it is fetched
    // some edges ahead in two steps (offset, then text) whose waits overlap the writing.
    if (i + 2 * kIdsAhead < m) quoted_ids.prefetch_start(graph.edges[i + 2 * kIdsAhead].target);
    if (i + kIdsAhead < m) quoted_ids.prefetch_text(graph.edges[i + kIdsAhead].target);
    write_graph_item<kEdgeMembers>(text, graph.edges[i], text_of);
  });
  parts.emplace_back("],\"nodes\":[");
  add_json_item_parts(parts, n, threads, kNodeBytes + mean_id, [&](std::string& text, std::size_t i) {
    write_graph_item<kNodeMembers>(text, graph.nodes[i], text_of);
  });
  parts.emplace_back("]}");
  return parts;
}

TextParts page_metadata_json_parts(const PageMetadataList& pages, ScanThreads threads) {
  TextParts parts = {"["};
  // Room for the fixed members, a full preview and a small header.
  constexpr std::size_t kPageBytes = 768;
  add_json_item_parts(parts, pages.size(), threads, kPageBytes, [&](std::string& text, std::size_t i) {
    const PageMetadata& page = pages[i];
    JsonObjectText object(text);
    object.member("body_preview", page.body_preview)
        .member("file_created", page.file_created)
        .member("file_modified", page.file_modified)
        .member("file_name", page.file_name)
        .member("file_size", page.file_size)
        .member("path", page.path);
    if (page.properties.is_null()) {
      object.raw_member("properties", "{}");
    } else {
      object.json_member("properties", page.properties);
    }
    object.end();
  });
  parts.emplace_back("]");
  return parts;
}

Json page_list_to_json(const std::vector<PageListEntry>& pages) {
  Json out = Json::array();
  for (const auto& [title, path] : pages) out.push_back(Json::array({title, path}));
  return out;
}

Json registry_to_json(const PropertyRegistry& registry) {
  Json out = Json::object();
  for (const auto& [name, entry] : registry) out[name] = to_json(entry);
  return out;
}

}  // namespace noteloom::vault
