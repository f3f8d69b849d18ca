// Large blocks are kept for reuse after they are freed, and vectors on them behave as any vector.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "lib/default_init_allocator.h"
#include "lib/large_blocks.h"

namespace noteloom {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

TEST(LargeBlocks, AFreedBlockServesTheNextRequestThatFitsIt) {
  release_large_blocks();
  void* first = allocate_large_block(10 * kMiB);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first) % (2 * kMiB), 0u);  // whole 2 MiB pages
  static_cast<char*>(first)[10 * kMiB - 1] = 'x';                       // the whole size is usable
  free_large_block(first);

  void* again = allocate_large_block(9 * kMiB);  // fits, wasting little: reused
  EXPECT_EQ(again, first);
  void* other = allocate_large_block(10 * kMiB);  // the kept block is taken: mapped anew
  EXPECT_NE(other, first);
  free_large_block(again);
  free_large_block(other);

  void* much_smaller = allocate_large_block(4 * kMiB);  // would waste more than half: not reused
  EXPECT_NE(much_smaller, first);
  EXPECT_NE(much_smaller, other);
  free_large_block(much_smaller);
  release_large_blocks();
}

TEST(LargeBlocks, VectorsOnThemKeepTheirContents) {
  struct Plain {
    std::uint32_t a;
    std::uint64_t b;
  };
  std::vector<Plain, DefaultInitAllocator<Plain, LargeBlockAllocator<Plain>>> large;
  std::vector<Plain, LargeBlockAllocator<Plain>> small;  // under the threshold: the general allocator
  for (std::uint32_t i = 0; i < 1'000'000; ++i) large.push_back({i, i * 3ull});
  for (std::uint32_t i = 0; i < 100; ++i) small.push_back({i, i * 5ull});
  large.resize(large.size() + 10);  // new elements are left for the caller to write
  for (std::size_t i = 1'000'000; i < large.size(); ++i) large[i] = {7, 7};
  for (std::uint32_t i = 0; i < 1'000'000; i += 997) {
    ASSERT_EQ(large[i].a, i);
    ASSERT_EQ(large[i].b, i * 3ull);
  }
  EXPECT_EQ(large.back().b, 7u);
  EXPECT_EQ(small[99].b, 495u);
  auto copy = large;
  EXPECT_EQ(copy[123456].b, 123456 * 3ull);
}

}  // namespace
}  // namespace noteloom
