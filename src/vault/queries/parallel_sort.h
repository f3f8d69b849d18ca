// A stable sort on several threads: the items are cut into one piece per thread, the pieces are
// sorted at once, then merged pairwise, each merge itself cut into pieces merged at once so that
// the last rounds keep every thread busy. The result is exactly that of std::stable_sort,
// whatever the thread count.
//
//   parallel_stable_sort(order, threads, [&](std::uint32_t a, std::uint32_t b) { return key[a] < key[b]; });
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <utility>
#include <vector>

#include "vault/queries/vault_walk.h"

namespace noteloom::vault {

// How many of the first k items of the stable merge of a[0, na) and b[0, nb) come from a (on ties
// a's items come first, as std::merge takes them).
template <typename It, typename Less>
std::size_t stable_merge_split(It a, std::size_t na, It b, std::size_t nb, std::size_t k, Less& less) {
  std::size_t lo = k > nb ? k - nb : 0;
  std::size_t hi = std::min(k, na);
  while (lo < hi) {
    const std::size_t i = lo + (hi - lo) / 2;
    // a[i] goes before b[k - i - 1] unless it is larger, so then more than i come from a.
    if (k - i > 0 && !less(b[k - i - 1], a[i])) {
      lo = i + 1;
    } else {
      hi = i;
    }
  }
  return lo;
}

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
    const std::size_t parts = (count + merges - 1) / merges;  // per merge
    const auto merge_range = [&](std::size_t m) {
      return std::array<std::size_t, 3>{bounds[m * width * 2], bounds[m * width * 2 + width],
                                        bounds[m * width * 2 + width * 2]};
    };
    // Every cut is found before anything moves: a moved-from item may no longer compare as it did.
    std::vector<std::size_t> from_first(merges * (parts + 1));  // items taken from the first range
    parallel_for(from_first.size(), threads, [&](std::size_t begin, std::size_t end, unsigned) {
      for (std::size_t c = begin; c < end; ++c) {
        const auto [lo, mid, hi] = merge_range(c / (parts + 1));
        const std::size_t k = (hi - lo) * (c % (parts + 1)) / parts;
        from_first[c] =
            stable_merge_split(from->begin() + lo, mid - lo, from->begin() + mid, hi - mid, k, less);
      }
    });
    parallel_for(merges * parts, threads, [&](std::size_t begin, std::size_t end, unsigned) {
      for (std::size_t task = begin; task < end; ++task) {
        const std::size_t m = task / parts;
        const std::size_t part = task % parts;
        const auto [lo, mid, hi] = merge_range(m);
        const std::size_t k0 = (hi - lo) * part / parts;
        const std::size_t k1 = (hi - lo) * (part + 1) / parts;
        const std::size_t i0 = from_first[m * (parts + 1) + part];
        const std::size_t i1 = from_first[m * (parts + 1) + part + 1];
        const auto a = std::make_move_iterator(from->begin() + lo);
        const auto b = std::make_move_iterator(from->begin() + mid);
        std::merge(a + i0, a + i1, b + (k0 - i0), b + (k1 - i1), to->begin() + lo + k0, less);
      }
    });
    std::swap(from, to);
  }
  if (from != &items) items.swap(spare);
}

}  // namespace noteloom::vault
