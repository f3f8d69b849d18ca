#include "vault/queries/query_records.h"

#include <algorithm>
#include <iterator>
#include <span>
#include <string_view>
#include <utility>

#include "lib/huge_pages.h"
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

// One member of a node's or an edge's object in the graph's JSON text: its name, and the writer of
// its value from the record (an edge's ends are written as their nodes' ids).
template <typename Record>
struct GraphMember {
  std::string_view name;
  void (*write)(JsonObjectText& object, std::string_view name, const Record& record,
                const GraphNodeList& nodes);
};

template <auto kField>
constexpr auto field = [](JsonObjectText& object, std::string_view name, const auto& record,
                          const GraphNodeList&) { object.member(name, record.*kField); };
template <auto kEnd>
constexpr auto edge_end = [](JsonObjectText& object, std::string_view name, const GraphEdge& edge,
                             const GraphNodeList& nodes) { object.member(name, nodes[edge.*kEnd].id); };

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
void write_graph_item(std::string& text, const Record& record, const GraphNodeList& nodes) {
  JsonObjectText object(text);
  [&]<std::size_t... k>(std::index_sequence<k...>) {
    (kMembers[k].write(object, kMembers[k].name, record, nodes), ...);
  }
  (std::make_index_sequence<std::size(kMembers)>());
  object.end();
}

}  // namespace

std::string graph_json_text(const GraphData& graph, ScanThreads threads) {
  std::string out;
  // Sized once, with a margin for escapes: growing a text of hundreds of megabytes copies it.
  std::size_t node_bytes = 0, id_bytes = 0;
  for (const GraphNode& node : graph.nodes) {
    id_bytes += node.id.size();
    node_bytes += 160 + node.id.size() + node.title.size() + node.area.size() + node.folder.size() +
                  node.node_type.size() + node.confidence.size() + node.created.size() + node.updated.size();
    for (const std::string& tag : node.tags) node_bytes += tag.size() + 3;
  }
  const std::size_t mean_id = graph.nodes.empty() ? 0 : id_bytes / graph.nodes.size() + 1;
  const std::size_t edge_bytes = graph.edges.size() * (72 + 2 * mean_id);
  reserve_in_huge_pages(out, 64 + (node_bytes + edge_bytes) / 16 * 17);
  out += "{\"cloud_only_pages\":" + std::to_string(graph.cloud_only_pages) + ",\"edges\":[";
  append_json_items(out, graph.edges.size(), threads, 72 + 2 * mean_id,
                    [&](std::string& text, std::size_t i) {
                      write_graph_item<kEdgeMembers>(text, graph.edges[i], graph.nodes);
                    });
  out += "],\"nodes\":[";
  const std::size_t mean_node = graph.nodes.empty() ? 0 : node_bytes / graph.nodes.size();
  append_json_items(out, graph.nodes.size(), threads, mean_node, [&](std::string& text, std::size_t i) {
    write_graph_item<kNodeMembers>(text, graph.nodes[i], graph.nodes);
  });
  out += "]}";
  return out;
}

std::string page_metadata_json_text(const PageMetadataList& pages, ScanThreads threads) {
  std::string out = "[";
  // Room for the fixed members, a full preview and a small header.
  constexpr std::size_t kPageBytes = 768;
  append_json_items(out, pages.size(), threads, kPageBytes, [&](std::string& text, std::size_t i) {
    const PageMetadata& page = pages[i];
    JsonObjectText(text)
        .member("body_preview", page.body_preview)
        .member("file_created", page.file_created)
        .member("file_modified", page.file_modified)
        .member("file_name", page.file_name)
        .member("file_size", page.file_size)
        .member("path", page.path)
        .raw_member("properties", page.properties.is_null()
                                      ? "{}"
                                      : page.properties.dump(-1, ' ', false, Json::error_handler_t::replace))
        .end();
  });
  out += ']';
  return out;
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
