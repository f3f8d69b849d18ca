// The guards through which other subsystems' commands reach the linked vault's session: they
// check that the caller's vault (and account) is the one the session was built for.
//
// Vault paths are compared after canonicalisation (absolute, every symbolic link resolved), so
// a link to the linked vault's folder is the same vault. Blocking (file-system calls); call from
// a worker thread.
#pragma once

#include <memory>
#include <string>

#include "sync/api/sync_error.h"
#include "sync/session/sync_session.h"

namespace noteloom::sync {

inline constexpr const char* kAccountOrVaultChanged = "The active account or linked vault changed.";
inline constexpr const char* kOpenLinkedVaultForPublishing = "Open the linked vault to manage publishing";

// The session, when `expected_actor` equals (byte for byte) both the stored connection's user id
// and the session engine's, and `vault_path` is the session's vault. Failures: NotConnected (no
// session, no stored connection), the store's error, Auth kAccountOrVaultChanged, Io when a path
// cannot be canonicalised.
SyncResult<std::shared_ptr<SyncSession>> native_bundle_session(const std::string& vault_path,
                                                               const std::string& expected_actor);

// The stored connection's user id, when `vault_path` is the session's vault. Failures:
// NotConnected, Io, Auth kOpenLinkedVaultForPublishing, the store's error.
SyncResult<std::string> publishing_owner(const std::string& vault_path);

}  // namespace noteloom::sync
