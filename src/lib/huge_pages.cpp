#include "lib/huge_pages.h"

#include <sys/mman.h>

#include <memory>

namespace noteloom {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Below this, the few 4 KiB pages outside a whole huge page are a large share of the block.
constexpr std::size_t kMinAdvisedBytes = std::size_t{4} << 20;

}  // namespace

void prefer_huge_pages(const void* data, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
  if (data == nullptr || bytes < kMinAdvisedBytes) return;
  // madvise takes a pointer to writable memory but changes no byte.
  void* first = const_cast<void*>(data);
  std::size_t space = bytes;
  // The first whole huge page inside the block, if one fits; `space` is what remains from there.
  if (std::align(kHugePage, kHugePage, first, space) == nullptr) return;
  // Advice only: a refusal (no transparent huge pages here) leaves ordinary pages.
  (void)::madvise(first, space & ~(kHugePage - 1), MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace noteloom
