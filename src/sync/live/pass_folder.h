// The passes the live channel's frames start: at most one running and one waiting per channel.
//
// A frame that arrives while no pass runs starts one on a worker thread of its own; one that
// arrives while a pass runs makes a pass wait behind it; further frames fold into that waiting
// pass, since a pass reads the whole change feed and one more pass after the burst sees it all.
// Each pass that succeeds calls the notice once; a failing one writes one line and is not retried.
//
// Ownership: shared by the channel and the worker thread; the worker keeps it (and with it the
// pass function and the notice) until its last pass has finished, even after the channel is gone.
// Threading: request() and stop() may be called from any thread and never wait for a pass.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "sync/api/sync_error.h"
#include "sync/session/applied_notice.h"

namespace noteloom::sync {

// Runs one sync pass; blocks until it is done. What the pass reports is not used here.
using LivePassFunction = std::function<SyncStatus()>;
// Writes one diagnostic line (without the line feed).
using LiveLog = std::function<void(std::string_view line)>;

enum class PassReason {
  kCatchUp,  // the greeting of a new connection
  kEvent,    // an announced change
};

class PassFolder : public std::enable_shared_from_this<PassFolder> {
 public:
  PassFolder(LivePassFunction run_pass, AppliedNotice notice, LiveLog log)
      : run_pass_(std::move(run_pass)), notice_(std::move(notice)), log_(std::move(log)) {}

  // Starts a pass, queues one, or folds into the queued one. Does nothing once stopped.
  void request(PassReason reason);
  // Drops the waiting pass and refuses later requests; a running pass finishes.
  void stop();

 private:
  void work(PassReason reason);

  LivePassFunction run_pass_;
  AppliedNotice notice_;
  LiveLog log_;
  std::mutex mutex_;
  bool running_ = false;
  bool stopped_ = false;
  std::optional<PassReason> waiting_;
};

// Waits until no pass that a live channel started is running, at most `limit`; true when none is.
// For the end of the process: a pass's thread outlives its channel and must not meet the
// process's statics being destroyed.
bool wait_for_live_passes(std::chrono::milliseconds limit);

}  // namespace noteloom::sync
