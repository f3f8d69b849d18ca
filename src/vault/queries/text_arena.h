// Copies of many short texts kept in a few large blocks: one allocation per block rather than per
// text, and one free per block at the end. Views handed out stay valid as long as the arena.
//
//   TextArena texts;
//   std::string_view kept = texts.keep(line);
//
// Not thread-safe: one arena per thread.
#pragma once

#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace noteloom::vault {

class TextArena {
 public:
  std::string_view keep(std::string_view text) {
    if (text.empty()) return {};
    if (text.size() > left_) {
      if (text.size() > kBlockSize / 4) return copy_into(new_block(text.size()), text);
      next_ = new_block(kBlockSize);
      left_ = kBlockSize;
    }
    const std::string_view kept = copy_into(next_, text);
    next_ += text.size();
    left_ -= text.size();
    return kept;
  }

 private:
  static constexpr std::size_t kBlockSize = 64 * 1024;

  char* new_block(std::size_t size) { return blocks_.emplace_back(new char[size]).get(); }

  static std::string_view copy_into(char* at, std::string_view text) {
    std::memcpy(at, text.data(), text.size());
    return {at, text.size()};
  }

  std::vector<std::unique_ptr<char[]>> blocks_;
  char* next_ = nullptr;
  std::size_t left_ = 0;
};

}  // namespace noteloom::vault
