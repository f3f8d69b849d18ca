// SyncSession: the sync engine and live channel of the linked vault, built from the stored
// connection. At most one is the process's (see session_slot.h); others exist only briefly, while
// being built or after leaving the slot.
//
// Ownership: shared (std::shared_ptr) by the slot and every caller that obtained it; released when
// the last holder lets go. A session whose last holder lets go stops its live channel, so a
// session discarded before it entered the slot leaves no channel running.
// Threading: immutable after build; its engine and channel are safe to use from any thread.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "lib/app_handle.h"
#include "sync/api/sync_error.h"
#include "sync/engine/engine.h"
#include "sync/live/live_sync.h"

namespace noteloom::sync {

class SyncSession {
 public:
  explicit SyncSession(std::shared_ptr<Engine> engine);
  ~SyncSession() { live_->stop(); }
  SyncSession(const SyncSession&) = delete;
  SyncSession& operator=(const SyncSession&) = delete;

  const std::shared_ptr<Engine>& engine() const { return engine_; }
  LiveSync& live() const { return *live_; }

 private:
  std::shared_ptr<Engine> engine_;
  std::unique_ptr<LiveSync> live_;
};

// Whether build_session starts the live channel. kNotYet is for callers that drive passes
// themselves (tests of the commands a session serves); the application always starts it.
enum class LiveStart { kNow, kNotYet };

// Builds a session for `vault_path` from the stored connection: the vault's sync state, a cloud
// client with the stored base URL and device token, the engine, and the live channel, which is
// started before this returns unless `live` says otherwise. Does not touch the slot. Failures, in order: the
// credential store's error, NotConnected without a stored connection, the sync state's error, the client's
// error. Blocking (file and database work); call it from a worker. REQUIRES: `app` outlives the session.
SyncResult<std::shared_ptr<SyncSession>> build_session(const std::string& vault_path, AppHandle& app,
                                                       LiveStart live = LiveStart::kNow);

}  // namespace noteloom::sync
