// The parallel stable sort gives exactly std::stable_sort's order: equal keys keep their input
// order whatever the thread count, including counts that are not powers of two.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "vault/queries/parallel_sort.h"

namespace noteloom::vault {
namespace {

// The sort looks only at key, while the defaulted equality also compares input_position. Two items
// with equal keys that change places therefore make the vectors unequal, which is how a loss of
// stability shows.
struct Item {
  std::uint32_t key;
  std::uint32_t input_position;
  bool operator==(const Item&) const = default;
};

// The fixed seed makes each call with the same arguments return the same items, so the input can
// be rebuilt instead of copied. Keys run from 0 to distinct_keys - 1, and distinct_keys must not
// be 0 because it is the divisor.
std::vector<Item> random_items(std::size_t n, std::uint32_t distinct_keys) {
  std::mt19937 random(17);
  std::vector<Item> items(n);
  for (std::uint32_t i = 0; i < n; ++i) items[i] = {static_cast<std::uint32_t>(random() % distinct_keys), i};
  return items;
}

TEST(ParallelStableSort, EqualsStdStableSortForEveryThreadCount) {
  const auto by_key = [](const Item& a, const Item& b) { return a.key < b.key; };
  struct Case {
    std::size_t n;
    std::uint32_t distinct_keys;
  };
  // The sizes cover an empty input, fewer items than threads (5 items on 8 threads) and both sides
  // of 8192. With one distinct key every key is 0, so 65536 items must come out exactly in input
  // order.
  for (const Case c : {Case{0, 1}, Case{5, 3}, Case{8191, 50}, Case{8192, 7}, Case{50001, 100},
                       Case{65536, 1}, Case{70000, 1000000}}) {
    std::vector<Item> expected = random_items(c.n, c.distinct_keys);
    std::stable_sort(expected.begin(), expected.end(), by_key);
    for (unsigned threads : {1u, 2u, 3u, 5u, 8u}) {
      std::vector<Item> items = random_items(c.n, c.distinct_keys);
      parallel_stable_sort(items, ScanThreads{threads}, by_key);
      EXPECT_EQ(items, expected) << c.n << " items, " << c.distinct_keys << " keys, " << threads
                                 << " threads";
    }
  }
}

TEST(ParallelStableSort, OwningItemsAreMovedAndNoneIsLost) {
  std::vector<std::string> items;
  // The numbers count down, but the strings sort as text, so the one ending in 10000 comes before
  // the one ending in 2. All strings are distinct, so a lost or doubled one shows in the
  // comparison.
  for (int i = 20000; i > 0; --i) items.push_back(std::string(40, 'a') + std::to_string(i));
  std::vector<std::string> expected = items;
  std::stable_sort(expected.begin(), expected.end());
  parallel_stable_sort(items, ScanThreads{4}, std::less<>{});
  EXPECT_EQ(items, expected);
}

}  // namespace
}  // namespace noteloom::vault
