/*
 * Splits a list of items into runs and has parallel_for write each run's comma-separated text into
 * its own slot of `parts`, so slot order, not finishing order, fixes the item order. The
 * constant-size overload only wraps its number in a function and forwards.
 */
#include "vault/queries/parallel_json.h"

#include <algorithm>
#include <charconv>

namespace noteloom::vault {
namespace {

// Runs of items: about eight per thread, to balance the threads, within bounds that keep each part
// worth sending on its own and its buffer small beside the whole text.
constexpr std::size_t kMinItemsPerRun = 256;
constexpr std::size_t kMaxItemsPerRun = 4096;

}  // namespace

void append_number(std::string& out, std::uint64_t number) {
  // Twenty digits hold the largest 64-bit value, 18446744073709551615, so the conversion cannot
  // run out of room.
  char digits[20];
  const auto written = std::to_chars(std::begin(digits), std::end(digits), number);
  out.append(digits, written.ptr);
}

void add_json_item_parts(TextParts& parts, std::size_t n, ScanThreads threads, std::size_t item_bytes,
                         const std::function<void(std::string&, std::size_t, unsigned)>& write_item) {
  add_json_item_parts(
      parts, n, threads, [item_bytes](std::size_t) { return item_bytes; }, write_item);
}

void add_json_item_parts(TextParts& parts, std::size_t n, ScanThreads threads,
                         const std::function<std::size_t(std::size_t)>& item_bytes,
                         const std::function<void(std::string&, std::size_t, unsigned)>& write_item) {
  if (n == 0) return;
  // With 100000 items and 8 threads, 100000 / 64 gives runs of 1562: 65 runs, the last holding 32
  // items.
  const std::size_t per_run = std::clamp<std::size_t>(n / (std::size_t{resolve_thread_count(threads)} * 8),
                                                      kMinItemsPerRun, kMaxItemsPerRun);
  const std::size_t runs = (n + per_run - 1) / per_run;
  const std::size_t first_run = parts.size();
  // Resizing must finish before the threads start, since they hold references into `parts`.
  parts.resize(first_run + runs);
  parallel_for(runs, threads, [&](std::size_t begin, std::size_t end, unsigned worker) {
    for (std::size_t run = begin; run < end; ++run) {
      std::string& text = parts[first_run + run];
      const std::size_t first = run * per_run;
      const std::size_t last = std::min(n, first + per_run);
      std::size_t room = 0;
      for (std::size_t i = first; i < last; ++i) room += item_bytes(i) + 1;
      text.reserve(room);
      for (std::size_t i = first; i < last; ++i) {
        // Tests the overall index, so later runs open with the comma that joins them to the
        // previous part.
        if (i > 0) text += ',';
        write_item(text, i, worker);
      }
    }
  });
}

}  // namespace noteloom::vault
