#include "sync/live/pass_folder.h"

#include <string>
#include <thread>

namespace noteloom::sync {

void PassFolder::request(PassReason reason) {
  std::lock_guard lock(mutex_);
  if (stopped_) return;
  if (running_) {
    if (!waiting_) waiting_ = reason;
    return;
  }
  running_ = true;
  std::thread([self = shared_from_this(), reason] { self->work(reason); }).detach();
}

void PassFolder::stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  waiting_.reset();
}

void PassFolder::work(PassReason reason) {
  for (;;) {
    if (auto done = run_pass_(); done) {
      if (notice_ && *notice_) (*notice_)();
    } else {
      const std::string_view prefix = reason == PassReason::kCatchUp
                                          ? "[live-sync] catch-up run_once failed: "
                                          : "[live-sync] run_once after WS event failed: ";
      log_(std::string(prefix) + done.error().display_text());
    }
    std::lock_guard lock(mutex_);
    if (!waiting_) {
      running_ = false;
      return;
    }
    reason = *waiting_;
    waiting_.reset();
  }
}

}  // namespace noteloom::sync
