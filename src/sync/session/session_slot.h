// The session slot: the process's one sync session, and the operations through which commands
// reach it, guard it and take it down.
//
// The slot is read or changed under its FairMutex only for the moment needed to copy, take or
// replace the shared pointer: never across a cloud request, a sync pass, or starting or stopping
// a live channel. A session that leaves the slot (replaced, taken out) has its channel stopped by
// the code that took it out, after the slot's lock is released.
//
// Threading: every function may be called from any worker thread at once; they block only for
// the slot's lock and, where stated, for file work.
#pragma once

#include <memory>
#include <string>

#include "sync/api/sync_error.h"
#include "sync/engine/fair_mutex.h"
#include "sync/session/sync_session.h"

namespace noteloom::sync {

class SessionSlot {
 public:
  // A copy of the held session, or null.
  std::shared_ptr<SyncSession> current();
  // Takes the held session out (the slot is left empty); null when it was empty.
  std::shared_ptr<SyncSession> take();
  // Puts `session` in and returns the session it replaces (null when there was none). The caller
  // stops the returned session's channel and releases it outside the lock.
  std::shared_ptr<SyncSession> replace(std::shared_ptr<SyncSession> session);

 private:
  FairMutex mutex_;
  std::shared_ptr<SyncSession> session_;
};

// The process-wide slot, created on first use and never destroyed. Empty at start.
SessionSlot& session_slot();

// Puts `session` into the slot in place of any session it held, then stops the replaced
// session's live channel.
void install_session(std::shared_ptr<SyncSession> session);

// Takes the session out of the slot and stops its live channel (waits for the stop). Null when
// the slot was empty.
std::shared_ptr<SyncSession> take_session_and_stop();

// The slot's session; NotConnected when the slot is empty.
SyncResult<std::shared_ptr<SyncSession>> get_session();

// True when `error` says the service revoked this device's sign-in: kind Auth, or kind Api with
// status exactly 401 and code exactly "TOKEN_INVALID", "TOKEN_EXPIRED" or "SESSION_REVOKED".
bool is_revoked_session(const SyncError& error);

// Ends a revoked sign-in: empties the slot, stops the taken session's channel, then deletes the
// stored credentials (also when the slot was already empty) and returns that result. The install
// identity and the last-vault record stay.
Status<SyncError> clear_remote_revoked_session();

}  // namespace noteloom::sync
