// The records the whole-vault queries return to the web UI, and their JSON forms (the fields'
// own snake_case names). They are only ever produced and serialised.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lib/default_init_allocator.h"
#include "lib/json.h"
#include "lib/large_blocks.h"
#include "lib/reply_text.h"
#include "vault/queries/block_list.h"
#include "vault/queries/vault_walk.h"

namespace noteloom::vault {

// One search hit: score 1.0 for a hit on the title, 0.5 for a hit on the text alone; the snippet
// is empty for a hit on the title alone.
struct SearchResult {
  std::string path;
  std::string title;
  std::string snippet;
  double score = 0.0;
  bool operator==(const SearchResult&) const = default;
};

// One (title, vault-relative path) entry of a page list.
using PageListEntry = std::pair<std::string, std::string>;

// One page that links to a given page, with the first line holding such a link (at most 200
// characters, without its line end).
struct BacklinkResult {
  std::string path;
  std::string title;
  std::string context;
  auto operator<=>(const BacklinkResult&) const = default;
};

struct VaultStats {
  std::uint64_t total_pages = 0;
  std::uint64_t total_folders = 0;  // the vault directory itself not counted
  std::uint64_t total_wikilinks = 0;
  std::unordered_map<std::string, std::uint64_t> pages_by_area;
  bool operator==(const VaultStats&) const = default;
};

// One page with its file facts, typed header properties and the start of its body.
struct PageMetadata {
  std::string path;
  std::string file_name;
  std::uint64_t file_size = 0;
  std::string file_created;   // RFC 3339, empty when unavailable
  std::string file_modified;  // RFC 3339, empty when unavailable
  // Name -> string, number, boolean or array of strings. A default record holds null, which costs
  // no allocation (lists of records are made empty, then filled) and is written as an empty object.
  Json properties;
  std::string body_preview;  // at most 160 characters
  bool operator==(const PageMetadata&) const = default;
};

// A list of pages as the metadata scan returns it (its array is a large block, see large_blocks.h).
using PageMetadataList = std::vector<PageMetadata, LargeBlockAllocator<PageMetadata>>;

// One property name's summary over the pages.
struct PropertyRegistryEntry {
  std::string property_type;  // "text", "checkbox", "number", "date", "link", "url" or "list"
  std::uint64_t usage_count = 0;
  std::vector<std::string> known_values;  // up to 50, most frequent first
  bool operator==(const PropertyRegistryEntry&) const = default;
};

using PropertyRegistry = std::unordered_map<std::string, PropertyRegistryEntry>;

struct GraphNode {
  std::string id;  // vault-relative path with its ".md"
  std::string title;
  std::string area;
  std::string folder;
  std::string node_type;
  std::vector<std::string> tags;
  std::string confidence;
  std::string created;
  std::string updated;
  std::uint64_t connections = 0;
  bool operator==(const GraphNode&) const = default;
};

// One edge record. `source` and `target` index GraphData::nodes (a large graph holds far more
// edges than nodes, so the paths are not copied per edge); the JSON form carries the nodes' ids.
// Plain data without defaults: a graph's millions of edges are made uninitialised, then written
// on all threads.
struct GraphEdge {
  std::uint32_t source;
  std::uint32_t target;
  std::uint64_t weight;
  const char* relation_type;  // "wikilink", "tag", "title", "folder" or "area" (static texts)
};
using GraphEdgeList = std::vector<GraphEdge, DefaultInitAllocator<GraphEdge, LargeBlockAllocator<GraphEdge>>>;

// A graph's nodes in walk order. The scan threads keep the nodes they made, each in a store of its
// own that never moves them, and the list points at them: a large graph's nodes are handed over a
// pointer each rather than copied, and each thread can free its own nodes, where freeing is
// cheapest. Move-only.
class GraphNodeList {
 public:
  class Iterator {
   public:
    using value_type = GraphNode;
    using difference_type = std::ptrdiff_t;
    Iterator() = default;
    explicit Iterator(GraphNode* const* at) : at_(at) {}
    GraphNode& operator*() const { return **at_; }
    GraphNode* operator->() const { return *at_; }
    Iterator& operator++() {
      ++at_;
      return *this;
    }
    Iterator operator++(int) { return Iterator(at_++); }
    bool operator==(const Iterator&) const = default;

   private:
    GraphNode* const* at_ = nullptr;
  };

  GraphNodeList() = default;
  // The nodes `order` points at, kept in `stores` (store w made by scan worker w).
  GraphNodeList(std::vector<BlockList<GraphNode>> stores, std::vector<GraphNode*> order)
      : stores_(std::move(stores)), order_(std::move(order)) {}
  GraphNodeList(GraphNodeList&&) noexcept = default;
  GraphNodeList& operator=(GraphNodeList&&) noexcept = default;
  GraphNodeList(const GraphNodeList&) = delete;
  GraphNodeList& operator=(const GraphNodeList&) = delete;

  std::size_t size() const { return order_.size(); }
  bool empty() const { return order_.empty(); }
  GraphNode& operator[](std::size_t i) { return *order_[i]; }
  const GraphNode& operator[](std::size_t i) const { return *order_[i]; }
  Iterator begin() const { return Iterator(order_.data()); }
  Iterator end() const { return Iterator(order_.data() + order_.size()); }

  // Adds a node at the end, kept in a store of the list's own (for graphs made by hand).
  void push_back(GraphNode node) {
    if (stores_.empty()) stores_.emplace_back();
    GraphNode& kept = stores_.back().emplace_back();
    kept = std::move(node);
    order_.push_back(&kept);
  }

  // Frees every node and leaves the list empty. Called from the thread that ran the scan that made
  // the nodes, with the same thread count, each store is freed on the thread that filled it.
  void release(ScanThreads threads) {
    const unsigned count = resolve_thread_count(threads);
    run_on_helpers(count, [&](unsigned worker) {
      if (worker < stores_.size()) stores_[worker] = {};
    });
    stores_.clear();
    order_.clear();
  }

  friend bool operator==(const GraphNodeList& a, const GraphNodeList& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }

 private:
  std::vector<BlockList<GraphNode>> stores_;
  std::vector<GraphNode*> order_;
};

struct GraphData {
  std::uint64_t cloud_only_pages = 0;
  GraphNodeList nodes;  // walk order
  GraphEdgeList edges;  // no defined order
};

Json to_json(const SearchResult& result);
Json to_json(const BacklinkResult& result);
Json to_json(const VaultStats& stats);
Json to_json(const PageMetadata& page);
Json to_json(const PropertyRegistryEntry& entry);
Json to_json(const GraphNode& node);
Json to_json(const GraphData& graph);
// The same graph as JSON text in parts, written directly on `threads` threads, each into parts of
// its own: at a hundred thousand pages the tree alone costs more than the scan, and joining the
// parts into one text as much again.
TextParts graph_json_parts(const GraphData& graph, ScanThreads threads = {});
// The page list of list_to_json(pages) as JSON text in parts, written the same way.
TextParts page_metadata_json_parts(const PageMetadataList& pages, ScanThreads threads = {});

// A page list as an array of [title, path] arrays.
Json page_list_to_json(const std::vector<PageListEntry>& pages);
// The registry as an object keyed by property name.
Json registry_to_json(const PropertyRegistry& registry);

template <typename List>
Json list_to_json(const List& items) {
  Json out = Json::array();
  for (const auto& item : items) out.push_back(to_json(item));
  return out;
}

}  // namespace noteloom::vault
