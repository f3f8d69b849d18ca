// IdleLiveSync: the session's live channel for as long as the WebSocket channel does not exist.
//
// Contract: it has the live channel's lifecycle and nothing else. start() moves it from idle to
// started (a second start changes nothing), stop() back to idle; a later start starts it again.
// It opens no connection, starts no sync pass, never calls the notice and keeps none of start()'s
// arguments (the device token in particular is dropped at once). Passes run only when a command
// asks for one. The session code drives it exactly as it will drive the real channel: started
// when a session is built or put back, stopped when a session leaves the slot or is discarded.
//
// Threading: start(), stop() and running() may be called from any thread; each returns at once.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "sync/credentials/credential_store.h"
#include "sync/session/applied_notice.h"

namespace noteloom::sync {

class Engine;

class IdleLiveSync {
 public:
  IdleLiveSync() = default;
  ~IdleLiveSync() { stop(); }
  IdleLiveSync(const IdleLiveSync&) = delete;
  IdleLiveSync& operator=(const IdleLiveSync&) = delete;

  void start(const keychain::ConnectionMetadata& connection, const std::string& token,
             const std::shared_ptr<Engine>& engine, const AppliedNotice& notice);
  void stop();
  bool running() const;

  // How many channels of this process are started right now. The session code keeps it at most 1.
  static std::size_t running_channels();

 private:
  mutable std::mutex mutex_;
  bool running_ = false;
};

}  // namespace noteloom::sync
