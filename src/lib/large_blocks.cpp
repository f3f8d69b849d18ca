#include "lib/large_blocks.h"

#include <sys/mman.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "lib/allocator_tuning.h"
#include "lib/huge_pages.h"

namespace noteloom {
namespace {

constexpr std::size_t kPageBytes = std::size_t{2} << 20;
// Freed blocks unused for this long are unmapped (matching the general allocator's delay).
constexpr auto kKeepUnused = kKeepFreedMemory;
// At most this much is kept unused at once; the oldest blocks go first.
constexpr std::size_t kMaxKeptBytes = std::size_t{1} << 30;

using Clock = std::chrono::steady_clock;

std::size_t rounded(std::size_t bytes) { return (bytes + kPageBytes - 1) / kPageBytes * kPageBytes; }

// A mapping of `bytes` (a multiple of 2 MiB) starting on a 2 MiB boundary, so that it can be
// backed by huge pages.
void* map_block(std::size_t bytes) {
  const std::size_t padded = bytes + kPageBytes;
  void* mapped =
      ::mmap(nullptr, padded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  void* aligned = mapped;
  std::size_t space = padded;
  // Cannot fail: the mapping has a whole page to spare.
  std::align(kPageBytes, bytes, aligned, space);
  if (space < padded) ::munmap(mapped, padded - space);
  const std::size_t tail = space - bytes;
  if (tail > 0) ::munmap(static_cast<char*>(aligned) + bytes, tail);
  prefer_huge_pages(aligned, bytes);
  return aligned;
}

class BlockCache {
 public:
  void* take(std::size_t bytes) {
    {
      std::lock_guard lock(mutex_);
      unmap_older_than(Clock::now() - kKeepUnused);
      // The smallest kept block that fits without wasting more than half again its size.
      auto best = kept_.end();
      for (auto it = kept_.begin(); it != kept_.end(); ++it) {
        if (it->bytes >= bytes && it->bytes <= bytes + bytes / 2 &&
            (best == kept_.end() || it->bytes < best->bytes)) {
          best = it;
        }
      }
      if (best != kept_.end()) {
        const Kept reused = *best;
        kept_bytes_ -= reused.bytes;
        kept_.erase(best);
        in_use_.emplace(reused.block, reused.bytes);
        return reused.block;
      }
    }
    void* block = map_block(bytes);
    std::lock_guard lock(mutex_);
    in_use_.emplace(block, bytes);
    return block;
  }

  void give_back(void* block) {
    std::lock_guard lock(mutex_);
    const auto used = in_use_.find(block);
    const std::size_t bytes = used->second;  // a reused block may be larger than asked for
    in_use_.erase(used);
    kept_.push_back({block, bytes, Clock::now()});
    kept_bytes_ += bytes;
    unmap_older_than(Clock::now() - kKeepUnused);
    while (kept_bytes_ > kMaxKeptBytes) unmap(kept_.begin());  // kept_ is oldest first
  }

  void release_all() {
    std::lock_guard lock(mutex_);
    while (!kept_.empty()) unmap(kept_.begin());
  }

 private:
  struct Kept {
    void* block;
    std::size_t bytes;
    Clock::time_point freed;
  };

  void unmap(std::vector<Kept>::iterator it) {
    ::munmap(it->block, it->bytes);
    kept_bytes_ -= it->bytes;
    kept_.erase(it);
  }

  void unmap_older_than(Clock::time_point limit) {
    while (!kept_.empty() && kept_.front().freed < limit) unmap(kept_.begin());
  }

  std::mutex mutex_;
  std::unordered_map<void*, std::size_t> in_use_;  // mapped size of each block handed out
  std::vector<Kept> kept_;                         // in the order freed
  std::size_t kept_bytes_ = 0;
};

// Never destroyed: blocks may still be freed by other static objects and idle threads during exit.
BlockCache& cache() {
  static BlockCache* const instance = new BlockCache();
  return *instance;
}

}  // namespace

void* allocate_large_block(std::size_t bytes) { return cache().take(rounded(bytes)); }

void free_large_block(void* block) {
  if (block != nullptr) cache().give_back(block);
}

void release_large_blocks() { cache().release_all(); }

}  // namespace noteloom
