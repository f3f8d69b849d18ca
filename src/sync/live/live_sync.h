// LiveSync: the session's live channel. While started, one loop keeps a WebSocket connection to
// the service open: every "hello" or "event" frame asks for a sync pass of the session's engine,
// and each pass that succeeds calls the session's notice so the web UI refreshes. A clean end
// reconnects at once; a failure is logged and reconnects after a back-off (1, 2, 4, 8, 15, then
// 30 s between consecutive failures).
//
// Contract: start() while started changes nothing (the running loop keeps its URL, token and
// device id); stop() ends the loop at its next wait, drops a pass that waits behind a running one
// and lets the running pass finish; a later start() starts a new loop with its own arguments.
// Diagnostics are lines starting with "[live-sync] " and never carry the device token.
//
// Threading: start(), stop() and running() may be called from any thread. The loop runs on a
// thread of its own, passes on worker threads; stop() returns once the loop has ended.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "sync/api/sync_error.h"
#include "sync/credentials/credential_store.h"
#include "sync/live/live_connection.h"
#include "sync/live/pass_folder.h"
#include "sync/session/applied_notice.h"

namespace noteloom::sync {

class Engine;

// Runs one pass on the engine (Engine::run_once in the application).
using EnginePass = std::function<SyncStatus(const std::shared_ptr<Engine>& engine)>;

struct LiveOptions {
  EnginePass run_pass;  // required
  LiveTimings timings;
  LiveLog log;  // null: standard error
};

class LiveSync {
 public:
  explicit LiveSync(LiveOptions options);
  ~LiveSync();
  LiveSync(const LiveSync&) = delete;
  LiveSync& operator=(const LiveSync&) = delete;

  void start(const keychain::ConnectionMetadata& connection, const std::string& token,
             const std::shared_ptr<Engine>& engine, const AppliedNotice& notice);
  void stop();
  bool running() const;

  // How many channels of this process are started right now. The session code keeps it at most 1.
  static std::size_t running_channels();

 private:
  class Loop;

  LiveOptions options_;
  mutable std::mutex mutex_;
  std::unique_ptr<Loop> loop_;
};

}  // namespace noteloom::sync
