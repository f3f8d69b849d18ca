// Long JSON arrays written on several threads. Each thread writes runs of consecutive items into
// a text of its own; the texts are then appended in item order, so the result is the text a
// single thread would write.
//
//   append_json_items(out, edges.size(), threads, 120, [&](std::string& text, std::size_t i) {
//     write_edge(text, edges[i]);
//   });
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "vault/queries/vault_walk.h"

namespace noteloom::vault {

// Appends items [0, n) to `out`, separated by commas (no brackets). `write_item` appends the text
// of item i to the text it is given; it is called from several threads at once. `item_bytes` is
// the expected size of one item's text (each run's text is reserved from it).
void append_json_items(std::string& out, std::size_t n, ScanThreads threads, std::size_t item_bytes,
                       const std::function<void(std::string&, std::size_t)>& write_item);

}  // namespace noteloom::vault
