#include "lib/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace noteloom {
namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
// Below this, the few 4 KiB pages outside a whole huge page are a large share of the block.
constexpr std::size_t kMinAdvisedBytes = std::size_t{4} << 20;

}  // namespace

void prefer_huge_pages(const void* data, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
  if (data == nullptr || bytes < kMinAdvisedBytes) return;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (start + bytes) & ~(kHugePage - 1);
  if (last <= first) return;
  // Advice only: a refusal (no transparent huge pages here) leaves ordinary pages.
  (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace noteloom
