#include "vault/queries/parallel_json.h"

#include <algorithm>
#include <vector>

#include "lib/huge_pages.h"

namespace noteloom::vault {
namespace {

// Runs small enough to balance the threads, large enough that joining them costs little.
constexpr std::size_t kItemsPerRun = 4096;

}  // namespace

void append_json_items(std::string& out, std::size_t n, ScanThreads threads, std::size_t item_bytes,
                       const std::function<void(std::string&, std::size_t)>& write_item) {
  if (n == 0) return;
  const std::size_t runs = (n + kItemsPerRun - 1) / kItemsPerRun;
  if (runs == 1 || resolve_thread_count(threads) <= 1) {
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0) out += ',';
      write_item(out, i);
    }
    return;
  }
  std::vector<std::string> texts(runs);
  parallel_for(runs, threads, [&](std::size_t begin, std::size_t end, unsigned) {
    for (std::size_t run = begin; run < end; ++run) {
      std::string& text = texts[run];
      const std::size_t first = run * kItemsPerRun;
      const std::size_t last = std::min(n, first + kItemsPerRun);
      text.reserve((last - first) * (item_bytes + 1));
      for (std::size_t i = first; i < last; ++i) {
        if (i > 0) text += ',';
        write_item(text, i);
      }
    }
  });
  std::size_t total = 0;
  for (const std::string& text : texts) total += text.size();
  // With room for what the caller closes the text with: growing a text this large copies it.
  constexpr std::size_t kClosingRoom = 64;
  if (out.capacity() < out.size() + total + kClosingRoom)
    reserve_in_huge_pages(out, out.size() + total + kClosingRoom);
  for (std::string& text : texts) {
    out += text;
    std::string().swap(text);
  }
}

}  // namespace noteloom::vault
