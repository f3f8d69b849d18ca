// The writers of the link graph's JSON text: a node's object, an edge's object, and every node's
// id as JSON text once, which the edges name their nodes by. The members come in the order the
// tree serialiser writes them (sorted by name), so the text is the tree's byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/reply_text.h"
#include "vault/queries/query_records.h"
#include "vault/queries/vault_walk.h"

namespace noteloom::vault {

// Every node's id as JSON text, written once (an edge names two nodes by their ids, and a large
// graph has millions of edges) and kept back to back in one block. An edge's target may be any
// node: with an id per string, each edge's target cost two cache misses (the string, then its
// text), about a third of the whole text's time at a hundred thousand pages.
class QuotedIds {
 public:
  // The ids of nodes [0, n), id_of(i) being node i's, escaped on `threads` threads.
  template <typename IdOf>
  static QuotedIds escaping(std::size_t n, ScanThreads threads, const IdOf& id_of) {
    return QuotedIds(n, threads, [&](std::size_t i, std::string& scratch) -> std::string_view {
      scratch.clear();
      append_json_string(scratch, id_of(i));
      return scratch;
    });
  }
  // The same from ids escaped already, quoted_of(i) being node i's JSON text.
  template <typename QuotedOf>
  static QuotedIds copying(std::size_t n, ScanThreads threads, const QuotedOf& quoted_of) {
    return QuotedIds(n, threads,
                     [&](std::size_t i, std::string&) -> std::string_view { return quoted_of(i); });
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
  // Node i's text is text_of(i, scratch), which may be written into the worker's scratch.
  using TextOf = std::function<std::string_view(std::size_t i, std::string& scratch)>;
  QuotedIds(std::size_t n, ScanThreads threads, const TextOf& text_of);

  std::string text_;
  std::vector<std::size_t> starts_;  // node i's text is [starts_[i], starts_[i + 1])
};

// Appends node's object.
void append_node_text(std::string& out, const GraphNode& node);
// The same object in two pieces either side of its connection count's value, for a node whose
// count is not known yet: the head up to the value, and the tail after it.
void append_node_head(std::string& out, const GraphNode& node);
void append_node_tail(std::string& out, const GraphNode& node);

// The expected size of a node's text beside its id: its fixed members' names and punctuation, and
// room for the values of a typical page.
inline constexpr std::size_t kNodeTextBytes = 384;
// The expected size of an edge's text beside its two ids.
inline constexpr std::size_t kEdgeTextBytes = 72;

// Writes the edges of one source node after another, on one thread. The text before an edge's
// target depends only on its source and relation, so it is written once per relation of a source
// and copied for each of its edges: a large graph has tens of edges per node.
class EdgeTextWriter {
 public:
  explicit EdgeTextWriter(const QuotedIds& ids) : ids_(ids) {}

  // Appends the edge's object. `relation` is a text that outlives the writer.
  void append(std::string& out, std::uint32_t source, std::string_view relation, std::uint32_t target,
              std::uint64_t weight) {
    out += prefix(source, relation);
    out += ids_[target];
    append_tail(out, weight);
  }

 private:
  // The text of an edge up to its target's id, for one source and relation.
  struct Prefix {
    std::uint32_t source = UINT32_MAX;
    std::string_view relation;
    std::string text;
  };
  // A node has edges of five relations at most.
  static constexpr std::size_t kPrefixes = 5;

  // Relations are told apart by where their text lies, which is cheaper than comparing texts
  // on every edge: an equal text elsewhere costs a prefix written again, never a wrong one.
  const std::string& prefix(std::uint32_t source, std::string_view relation) {
    for (const Prefix& kept : prefixes_) {
      if (kept.source == source && kept.relation.data() == relation.data() &&
          kept.relation.size() == relation.size()) {
        return kept.text;
      }
    }
    return new_prefix(source, relation);
  }
  const std::string& new_prefix(std::uint32_t source, std::string_view relation);
  static void append_tail(std::string& out, std::uint64_t weight);

  const QuotedIds& ids_;
  Prefix prefixes_[kPrefixes];
  std::size_t next_ = 0;  // the prefix replaced when none matches
};

}  // namespace noteloom::vault
