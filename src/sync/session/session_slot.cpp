#include "sync/session/session_slot.h"

#include "sync/credentials/credential_store.h"

namespace noteloom::sync {

std::shared_ptr<SyncSession> SessionSlot::current() {
  auto guard = mutex_.lock();
  return session_;
}

std::shared_ptr<SyncSession> SessionSlot::take() {
  auto guard = mutex_.lock();
  return std::exchange(session_, nullptr);
}

std::shared_ptr<SyncSession> SessionSlot::replace(std::shared_ptr<SyncSession> session) {
  auto guard = mutex_.lock();
  return std::exchange(session_, std::move(session));
}

SessionSlot& session_slot() {
  // Leaked on purpose: detached tasks may still reach the slot while the process exits.
  static SessionSlot* slot = new SessionSlot();
  return *slot;
}

void install_session(std::shared_ptr<SyncSession> session) {
  auto replaced = session_slot().replace(std::move(session));
  if (replaced) replaced->live().stop();
}

std::shared_ptr<SyncSession> take_session_and_stop() {
  auto taken = session_slot().take();
  if (taken) taken->live().stop();
  return taken;
}

SyncResult<std::shared_ptr<SyncSession>> get_session() {
  auto session = session_slot().current();
  if (!session) return fail(SyncError::not_connected());
  return session;
}

bool is_revoked_session(const SyncError& error) {
  if (error.kind() == SyncErrorKind::kAuth) return true;
  if (error.kind() != SyncErrorKind::kApi || error.status() != 401) return false;
  const std::string& code = error.code();
  return code == "TOKEN_INVALID" || code == "TOKEN_EXPIRED" || code == "SESSION_REVOKED";
}

Status<SyncError> clear_remote_revoked_session() {
  auto taken = take_session_and_stop();
  return keychain::clear_all();
}

}  // namespace noteloom::sync
