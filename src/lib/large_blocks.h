// Large working arrays (several megabytes each) kept for reuse for a moment after they are
// freed. A whole-vault query on a large vault fills arrays of tens of megabytes and drops them, and
// the sidebar runs the next query a moment later: mapped afresh each time, every first touch of
// their pages costs a fault (far more than the work written into them on a virtual machine). The
// general allocator hands blocks this large straight back to the system, so they get their own
// small cache: blocks are mapped in whole 2 MiB pages (huge pages where the system offers them on
// request), kept while recently used, and unmapped once unused for a moment (kKeepFreedMemory).
//
//   std::vector<Edge, LargeBlockAllocator<Edge>> edges;  // as any vector
//
// Thread-safe.
#pragma once

#include <cstddef>
#include <new>

namespace noteloom {

// Blocks from this size up go through the cache; smaller ones through the general allocator.
inline constexpr std::size_t kLargeBlockBytes = std::size_t{4} << 20;

// A block of at least `bytes` bytes (at least kLargeBlockBytes), aligned to 2 MiB.
// Throws std::bad_alloc when the system has no memory to map.
void* allocate_large_block(std::size_t bytes);
// Gives back a block of allocate_large_block, to be reused or unmapped later.
void free_large_block(void* block);
// Unmaps every kept block now, for a process about to idle.
void release_large_blocks();

template <typename T>
class LargeBlockAllocator {
 public:
  using value_type = T;

  LargeBlockAllocator() = default;
  template <typename U>
  LargeBlockAllocator(const LargeBlockAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (bytes >= kLargeBlockBytes) return static_cast<T*>(allocate_large_block(bytes));
    return static_cast<T*>(::operator new (bytes, std::align_val_t{alignof(T)}));
  }
  void deallocate(T* p, std::size_t n) noexcept {
    const std::size_t bytes = n * sizeof(T);
    if (bytes >= kLargeBlockBytes) {
      free_large_block(p);
    } else {
      ::operator delete (p, bytes, std::align_val_t{alignof(T)});
    }
  }

  template <typename U>
  bool operator==(const LargeBlockAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace noteloom
