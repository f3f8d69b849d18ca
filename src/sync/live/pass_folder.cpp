#include "sync/live/pass_folder.h"

#include <condition_variable>
#include <cstddef>
#include <string>
#include <thread>

namespace noteloom::sync {
namespace {

// The pass threads of every channel of the process that have not ended yet.
struct RunningPasses {
  std::mutex mutex;
  std::condition_variable ended;
  std::size_t count = 0;
};

RunningPasses& running_passes() {
  static RunningPasses* passes = new RunningPasses();  // never destroyed: threads may outlive main
  return *passes;
}

}  // namespace

void PassFolder::request(PassReason reason) {
  std::lock_guard lock(mutex_);
  if (stopped_) return;
  if (running_) {
    if (!waiting_) waiting_ = reason;
    return;
  }
  running_ = true;
  {
    std::lock_guard counted(running_passes().mutex);
    ++running_passes().count;
  }
  std::thread([self = shared_from_this(), reason]() mutable {
    self->work(reason);
    self.reset();  // the pass function and its engine go before the thread counts as ended
    RunningPasses& passes = running_passes();
    std::lock_guard counted(passes.mutex);
    --passes.count;
    passes.ended.notify_all();
  }).detach();
}

bool wait_for_live_passes(std::chrono::milliseconds limit) {
  RunningPasses& passes = running_passes();
  std::unique_lock lock(passes.mutex);
  return passes.ended.wait_for(lock, limit, [&] { return passes.count == 0; });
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
