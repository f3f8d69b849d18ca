// Long JSON arrays written on several threads, and the writer of one object's members. Each thread writes
// runs of consecutive items into a text of its own; the texts are the reply's parts, in item order, so that
// read one after another they are the text a single thread would write, and are never copied into one.
//
//   TextParts parts = {"["};
//   add_json_item_parts(parts, edges.size(), threads, 120, [&](std::string& text, std::size_t i, unsigned) {
//     write_edge(text, edges[i]);
//   });
//   parts.emplace_back("]");
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/reply_text.h"

#include "vault/queries/vault_walk.h"

namespace noteloom::vault {

// Appends `number` in decimal, as the tree serialiser writes it.
void append_number(std::string& out, std::uint64_t number);

// Writes one JSON object into `out`, its members in the order they are added; the caller adds
// them in the order the tree serialiser uses (sorted by key), so both forms give the same text.
//
//   JsonObjectText(text).member("source", a).member("weight", 3).end();
class JsonObjectText {
 public:
  explicit JsonObjectText(std::string& out) : out_(out) { out_ += '{'; }
  // Goes on with the members of an object whose first members `out` ends with.
  static JsonObjectText continued(std::string& out) { return JsonObjectText(out, false); }

  JsonObjectText& member(std::string_view key, std::string_view text) {
    append_json_string(open(key), text);
    return *this;
  }
  JsonObjectText& member(std::string_view key, std::uint64_t number) {
    append_number(open(key), number);
    return *this;
  }
  JsonObjectText& member(std::string_view key, const std::vector<std::string>& texts) {
    std::string& out = open(key);
    out += '[';
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (i > 0) out += ',';
      append_json_string(out, texts[i]);
    }
    out += ']';
    return *this;
  }
  JsonObjectText& json_member(std::string_view key, const Json& value) {
    append_json_value(open(key), value);
    return *this;
  }
  // A member whose value is JSON text already.
  JsonObjectText& raw_member(std::string_view key, std::string_view json) {
    open(key) += json;
    return *this;
  }
  void end() { out_ += '}'; }

 private:
  JsonObjectText(std::string& out, bool first) : out_(out), first_(first) {}

  // Writes the comma, the quoted key and the colon in one append where the key is short, as every
  // key of the records is: a large graph's text has tens of millions of members.
  std::string& open(std::string_view key) {
    char head[kShortKey + 4];
    std::size_t size = 0;
    if (!first_) head[size++] = ',';
    first_ = false;
    if (key.size() > kShortKey) {
      out_.append(head, size);
      out_ += '"';
      out_ += key;
      out_ += "\":";
      return out_;
    }
    head[size++] = '"';
    std::memcpy(head + size, key.data(), key.size());
    size += key.size();
    head[size++] = '"';
    head[size++] = ':';
    out_.append(head, size);
    return out_;
  }
  static constexpr std::size_t kShortKey = 28;
  std::string& out_;
  bool first_ = true;
};

// Adds the text of items [0, n), separated by commas (no brackets), to `parts`: each run of
// consecutive items in a part of its own, written on one of `threads` threads. `write_item`
// appends the text of item i to the text it is given; it is called from several threads at once.
// `item_bytes` is the expected size of one item's text (each run's text is reserved from it).
// `worker` names the thread, as parallel_for's does, for scratch of its own.
void add_json_item_parts(TextParts& parts, std::size_t n, ScanThreads threads, std::size_t item_bytes,
                         const std::function<void(std::string&, std::size_t i, unsigned worker)>& write_item);
// The same where items differ much in size: `item_bytes(i)` bounds item i's text (a little over
// is free, the room never touched; under makes its run's text grow, copying it).
void add_json_item_parts(TextParts& parts, std::size_t n, ScanThreads threads,
                         const std::function<std::size_t(std::size_t i)>& item_bytes,
                         const std::function<void(std::string&, std::size_t i, unsigned worker)>& write_item);

}  // namespace noteloom::vault
