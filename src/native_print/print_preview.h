// The print previews the process holds: one record per prepared preview, in one map behind one
// mutex, at most kMaxPreviews of them. The map lives in memory only; no preview outlives the
// process.
//
//   {
//     auto held = previews::lock();
//     auto found = held->find(request_id);
//   }  // released here: never hold it across a cloud request, a wait or a window operation
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <string>

namespace noteloom::native_print {

inline constexpr std::size_t kMaxPreviews = 4;
inline constexpr std::size_t kMaxPreviewHtmlBytes = 16 * 1024 * 1024;

struct PrintPreview {
  std::string window_label;
  std::string owner;  // the account id that prepared it
  std::string vault;  // the canonical vault folder, as UTF-8 with invalid bytes replaced
  std::string html;
  bool opened = false;  // set by the first open that passed its checks
};

namespace previews {

// The map from request id to preview, held locked for as long as this object lives.
class LockedPreviews {
 public:
  LockedPreviews(std::mutex& mutex, std::map<std::string, PrintPreview>& map) : hold_(mutex), map_(map) {}

  std::map<std::string, PrintPreview>& operator*() { return map_; }
  std::map<std::string, PrintPreview>* operator->() { return &map_; }

 private:
  std::unique_lock<std::mutex> hold_;
  std::map<std::string, PrintPreview>& map_;
};

// The process-wide map, created on first use, locked.
LockedPreviews lock();

}  // namespace previews
}  // namespace noteloom::native_print
