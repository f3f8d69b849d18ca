#include "vault/queries/graph_text.h"

#include <charconv>
#include <cstring>

#include "lib/reply_text.h"
#include "vault/queries/parallel_json.h"

namespace noteloom::vault {

QuotedIds::QuotedIds(std::size_t n, ScanThreads threads, const TextOf& text_of) : starts_(n + 1, 0) {
  // Each text is asked for twice, to size the block and then to fill it, rather than kept in a
  // string of its own in between.
  PerWorker<std::string> scratch(threads);
  const auto for_each_text = [&](const auto& use) {
    parallel_for(n, threads, [&](std::size_t begin, std::size_t end, unsigned worker) {
      for (std::size_t i = begin; i < end; ++i) use(i, text_of(i, scratch[worker]));
    });
  };
  for_each_text([&](std::size_t i, std::string_view text) { starts_[i + 1] = text.size(); });
  for (std::size_t i = 0; i < n; ++i) starts_[i + 1] += starts_[i];
  text_.resize(starts_[n]);
  for_each_text([&](std::size_t i, std::string_view text) {
    std::memcpy(text_.data() + starts_[i], text.data(), text.size());
  });
}

// The members are sorted by name, as the tree serialiser writes an object's members.
void append_node_head(std::string& out, const GraphNode& node) {
  JsonObjectText(out)
      .member("area", node.area)
      .member("confidence", node.confidence)
      .raw_member("connections", "");
}

void append_node_tail(std::string& out, const GraphNode& node) {
  JsonObjectText::continued(out)
      .member("created", node.created)
      .member("folder", node.folder)
      .member("id", node.id)
      .member("node_type", node.node_type)
      .member("tags", node.tags)
      .member("title", node.title)
      .member("updated", node.updated)
      .end();
}

void append_node_text(std::string& out, const GraphNode& node) {
  append_node_head(out, node);
  append_number(out, node.connections);
  append_node_tail(out, node);
}

const std::string& EdgeTextWriter::new_prefix(std::uint32_t source, std::string_view relation) {
  Prefix& made = prefixes_[next_];
  next_ = (next_ + 1) % kPrefixes;
  made.source = source;
  made.relation = relation;
  made.text.clear();
  // The object's members up to the target's value; append writes the rest.
  JsonObjectText(made.text)
      .member("relation_type", relation)
      .raw_member("source", ids_[source])
      .raw_member("target", "");
  return made.text;
}

void EdgeTextWriter::append_tail(std::string& out, std::uint64_t weight) {
  static constexpr std::string_view kWeight = ",\"weight\":";
  char tail[kWeight.size() + 21];
  std::memcpy(tail, kWeight.data(), kWeight.size());
  char* end = std::to_chars(tail + kWeight.size(), tail + sizeof(tail) - 1, weight).ptr;
  *end++ = '}';
  out.append(tail, static_cast<std::size_t>(end - tail));
}

}  // namespace noteloom::vault
