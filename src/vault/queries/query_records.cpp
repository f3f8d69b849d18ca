/*
 * Turns the results of the vault queries into JSON in two ways. Most results become Json values,
 * built member by member by the to_json overloads and the list and registry helpers. Graphs and
 * page metadata can also be written straight to text parts, with the items spread over several
 * threads and no Json value for the whole. The two forms name the same members, so a member added
 * to one has to be added to the other. The text writers put the keys of their objects in
 * alphabetical order.
 */
#include "vault/queries/query_records.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <span>
#include <string_view>
#include <utility>

#include "lib/reply_text.h"
#include "vault/queries/graph_text.h"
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
  // Starts as an object, so a vault without areas gives {} and not null.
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
  // Properties never set are null in the record; they go out as an empty object, so readers can
  // look up names without a null check.
  out["properties"] = page.properties.is_null() ? Json::object() : page.properties;
  out["body_preview"] = page.body_preview;
  return out;
}

Json to_json(const PropertyRegistryEntry& entry) {
  Json out = Json::object();
  out["property_type"] = entry.property_type;
  out["usage_count"] = entry.usage_count;
  // The order carries meaning: the registry's merge stores the most frequent values first, at most
  // 50 of them.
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

// Edges hold positions in graph.nodes and are written with the ids found there. The lookup is
// unchecked, so every source and target must be below nodes.size().
Json to_json(const GraphData& graph) {
  Json out = Json::object();
  out["cloud_only_pages"] = graph.cloud_only_pages;
  out["nodes"] = list_to_json(graph.nodes);
  Json edges = Json::array();
  // Json has no reserve of its own, so the room is made in the array beneath it, sparing regrowth
  // while the edges are added.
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

// How many edges ahead the target's id is fetched.
constexpr std::size_t kIdsAhead = 8;

}  // namespace

// Writes the graph as consecutive pieces of one JSON text: the head, the edges, the bridge to the
// nodes, the nodes and the closing brackets. The parts mean something only when joined in this
// order.
TextParts graph_json_parts(const GraphData& graph, ScanThreads threads) {
  const std::size_t n = graph.nodes.size();
  // Each id is escaped once per node here, then reused for every edge that touches the node.
  const QuotedIds quoted_ids =
      QuotedIds::escaping(n, threads, [&](std::size_t i) -> const std::string& { return graph.nodes[i].id; });
  // Only sizes the room set aside for text: an edge holds two ids and a node one, so with a mean
  // of 40 bytes an edge gets 80 on top of its fixed part.
  const std::size_t mean_id = quoted_ids.mean_size();

  TextParts parts;
  std::string head = "{\"cloud_only_pages\":";
  append_number(head, graph.cloud_only_pages);
  head += ",\"edges\":[";
  parts.push_back(std::move(head));
  const std::size_t m = graph.edges.size();
  PerWorker<EdgeTextWriter> writers(threads, quoted_ids);
  add_json_item_parts(parts, m, threads, kEdgeTextBytes + 2 * mean_id,
                      [&](std::string& text, std::size_t i, unsigned worker) {
                        // An edge's target may be any node, its id's text far from the last one read:
                        // it is fetched some edges ahead in two steps (offset, then text) whose waits
                        // overlap the writing.
                        if (i + 2 * kIdsAhead < m)
                          quoted_ids.prefetch_start(graph.edges[i + 2 * kIdsAhead].target);
                        // At edge 100 this fetches the text for edge 108, whose offset was asked
                        // for at edge 92, while the step above starts on edge 116. Both checks
                        // against m keep the look ahead inside the list near its end.
                        if (i + kIdsAhead < m) quoted_ids.prefetch_text(graph.edges[i + kIdsAhead].target);
                        const GraphEdge& edge = graph.edges[i];
                        // One writer per worker, so threads working at once do not share a
                        // writer's state.
                        writers[worker].append(text, edge.source, edge.relation_type, edge.target,
                                               edge.weight);
                      });
  parts.emplace_back("],\"nodes\":[");
  add_json_item_parts(
      parts, n, threads, kNodeTextBytes + mean_id,
      [&](std::string& text, std::size_t i, unsigned) { append_node_text(text, graph.nodes[i]); });
  parts.emplace_back("]}");
  return parts;
}

TextParts page_metadata_json_parts(const PageMetadataList& pages, ScanThreads threads) {
  TextParts parts = {"["};
  // Room for the keys, the numbers and a header of several members beside the page's own texts,
  // with some to spare for escapes: a run's text that outgrows its room is copied whole.
  constexpr std::size_t kFixedBytes = 128;
  constexpr std::size_t kPropertiesBytes = 384;
  const auto page_bytes = [&](std::size_t i) {
    const PageMetadata& page = pages[i];
    const std::size_t texts = page.body_preview.size() + page.file_created.size() +
                              page.file_modified.size() + page.file_name.size() + page.path.size();
    // The properties are not measured, only given a flat allowance. With 800 bytes of texts the
    // room is 128 + 384 + 800 + 100 = 1412 bytes.
    return kFixedBytes + kPropertiesBytes + texts + texts / 8;
  };
  // Takes a function for the size, not one number as the graph does, because previews make pages
  // differ widely in length.
  add_json_item_parts(parts, pages.size(), threads, page_bytes,
                      [&](std::string& text, std::size_t i, unsigned) {
                        const PageMetadata& page = pages[i];
                        JsonObjectText object(text);
                        object.member("body_preview", page.body_preview)
                            .member("file_created", page.file_created)
                            .member("file_modified", page.file_modified)
                            .member("file_name", page.file_name)
                            .member("file_size", page.file_size)
                            .member("path", page.path);
                        // Same rule as in to_json: null properties are written as {}. raw_member
                        // gets text that is already JSON, so it must be valid as it stands.
                        if (page.properties.is_null()) {
                          object.raw_member("properties", "{}");
                        } else {
                          object.json_member("properties", page.properties);
                        }
                        // Has to come after the last member, as it ends the object.
                        object.end();
                      });
  parts.emplace_back("]");
  return parts;
}

// Each page is a two-element array, title first, so readers depend on the position and not on a
// key.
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
