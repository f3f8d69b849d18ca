#include "sync/session/session_guards.h"

#include <filesystem>
#include <system_error>

#include "sync/credentials/credential_store.h"
#include "sync/session/session_slot.h"

namespace noteloom::sync {
namespace {

namespace fs = std::filesystem;

SyncResult<fs::path> canonical_vault(const fs::path& path) {
  std::error_code ec;
  fs::path resolved = fs::canonical(path, ec);
  if (ec) return fail(SyncError::io(ec));
  return resolved;
}

// True when both paths name the same folder; Io when either cannot be resolved.
SyncResult<bool> same_vault(const std::string& given, const fs::path& linked) {
  auto a = canonical_vault(given);
  if (!a) return a.failure();
  auto b = canonical_vault(linked);
  if (!b) return b.failure();
  return *a == *b;
}

}  // namespace

SyncResult<std::shared_ptr<SyncSession>> native_bundle_session(const std::string& vault_path,
                                                               const std::string& expected_actor) {
  auto session = get_session();
  if (!session) return session.failure();
  auto stored = keychain::load_connection();
  if (!stored) return stored.failure();
  if (!*stored) return fail(SyncError::not_connected());
  const Engine& engine = *(*session)->engine();
  if (expected_actor != (*stored)->second.user_id || expected_actor != engine.connection().user_id) {
    return fail(SyncError::auth(kAccountOrVaultChanged));
  }
  auto same = same_vault(vault_path, engine.vault_root());
  if (!same) return same.failure();
  if (!*same) return fail(SyncError::auth(kAccountOrVaultChanged));
  return std::move(*session);
}

SyncResult<std::string> publishing_owner(const std::string& vault_path) {
  auto session = get_session();
  if (!session) return session.failure();
  auto same = same_vault(vault_path, (*session)->engine()->vault_root());
  if (!same) return same.failure();
  if (!*same) return fail(SyncError::auth(kOpenLinkedVaultForPublishing));
  auto stored = keychain::load_connection();
  if (!stored) return stored.failure();
  if (!*stored) return fail(SyncError::not_connected());
  return (*stored)->second.user_id;
}

}  // namespace noteloom::sync
