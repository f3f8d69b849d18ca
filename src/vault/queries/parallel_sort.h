// A stable sort on several threads: the items are cut into one piece per thread, the pieces are
// sorted at once, then merged pairwise (each round's merges at once). The result is exactly that
// of std::stable_sort, whatever the thread count.
//
//   parallel_stable_sort(order, threads, [&](std::uint32_t a, std::uint32_t b) { return key[a] < key[b]; });
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <utility>
#include <vector>

#include "vault/queries/vault_walk.h"

namespace noteloom::vault {

template <typename T, typename Less>
void parallel_stable_sort(std::vector<T>& items, ScanThreads threads, Less less) {
  // Below this a single thread is faster than starting the others.
  constexpr std::size_t kMinParallelItems = 8192;
  const std::size_t n = items.size();
  const unsigned count = resolve_thread_count(threads);
  if (count <= 1 || n < kMinParallelItems) {
    std::stable_sort(items.begin(), items.end(), less);
    return;
  }
  const std::size_t pieces = std::bit_floor(count);
  std::vector<std::size_t> bounds(pieces + 1);
  for (std::size_t k = 0; k <= pieces; ++k) bounds[k] = n * k / pieces;
  parallel_for(pieces, threads, [&](std::size_t begin, std::size_t end, unsigned) {
    for (std::size_t k = begin; k < end; ++k) {
      std::stable_sort(items.begin() + bounds[k], items.begin() + bounds[k + 1], less);
    }
  });
  // std::merge takes from the first range on ties, which keeps the sort stable.
  std::vector<T> spare(n);
  std::vector<T>* from = &items;
  std::vector<T>* to = &spare;
  for (std::size_t width = 1; width < pieces; width *= 2) {
    const std::size_t merges = pieces / (width * 2);
    parallel_for(merges, threads, [&](std::size_t begin, std::size_t end, unsigned) {
      for (std::size_t m = begin; m < end; ++m) {
        const std::size_t lo = bounds[m * width * 2];
        const std::size_t mid = bounds[m * width * 2 + width];
        const std::size_t hi = bounds[m * width * 2 + width * 2];
        std::merge(std::make_move_iterator(from->begin() + lo), std::make_move_iterator(from->begin() + mid),
                   std::make_move_iterator(from->begin() + mid), std::make_move_iterator(from->begin() + hi),
                   to->begin() + lo, less);
      }
    });
    std::swap(from, to);
  }
  if (from != &items) items.swap(spare);
}

}  // namespace noteloom::vault
