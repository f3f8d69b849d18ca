// A list whose items never move, kept in blocks of many items: one allocation per block rather
// than per item, where a std::deque holds a single item per block once items pass 512 bytes.
//
//   BlockList<PageScan> scans;
//   PageScan& scan = scans.emplace_back();  // stays where it is while the list lives
//
// Not thread-safe: one list per thread.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace noteloom::vault {

template <typename T>
class BlockList {
 public:
  // A new default item at the end.
  T& emplace_back() {
    if (size_ == blocks_.size() * kBlockItems) blocks_.push_back(std::make_unique<T[]>(kBlockItems));
    const std::size_t at = size_++;
    return blocks_[at / kBlockItems][at % kBlockItems];
  }

  // Drops the last item (its place is reset to a default item for the next emplace_back).
  void pop_back() {
    --size_;
    (*this)[size_] = T();
  }

  T& operator[](std::size_t i) { return blocks_[i / kBlockItems][i % kBlockItems]; }
  std::size_t size() const { return size_; }

 private:
  static constexpr std::size_t kBlockItems = 128;
  std::vector<std::unique_ptr<T[]>> blocks_;
  std::size_t size_ = 0;
};

}  // namespace noteloom::vault
