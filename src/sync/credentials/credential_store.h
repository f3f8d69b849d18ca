// The credential store: this installation's sign-in to the cloud service in one private JSON file,
// "auth.json", and the install identity "install_id.txt" that outlives sign-outs. Both live in
// the per-user data folder (mode 0700; files 0600). A plain file store, not a system keychain.
//
//   auto stored = keychain::load_connection();          // none when signed out
//   if (!stored) return stored.failure();
//   if (*stored) use((*stored)->first /* token */, (*stored)->second /* connection */);
//
// Writes of auth.json are atomic (exclusive hidden temporary file ".auth-<32 hex>.tmp", flush,
// rename, folder flush) and never replace a file that cannot be read. The device token is a
// secret: it is never logged and never appears in an error text.
//
// Threading: store_connection and clear_all run under AUTH_WRITE_LOCK for their whole run; readers
// take no lock (the rename makes a write atomic for them). All calls are short and blocking.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "lib/json.h"
#include "platform/file_ops.h"
#include "sync/api/sync_error.h"

namespace noteloom::sync::keychain {

using SyncStatus = Status<SyncError>;

// The stored connection. All five keys are required when read; unknown keys are ignored.
struct ConnectionMetadata {
  std::string api_base_url;
  std::string user_id;
  std::string email;
  std::string device_id;
  std::string device_name;

  bool operator==(const ConnectionMetadata&) const = default;
};

// The whole content of auth.json. Signed in only when both members are present.
struct AuthData {
  std::optional<std::string> token;
  std::optional<ConnectionMetadata> connection;
};

// The lock of the two operations that change auth.json. A holder that leaves the locked region by
// an exception sets the broken mark, which is never cleared: later holders fail with
// "authentication storage is busy" instead of writing after a half-finished change.
class AuthWriteLock {
 public:
  template <typename Body>
  SyncStatus run(Body&& body) {
    std::lock_guard guard(mutex_);
    if (broken_.load()) return fail(SyncError::keychain("authentication storage is busy"));
    struct BreakOnUnwind {
      AuthWriteLock& lock;
      int uncaught = std::uncaught_exceptions();
      ~BreakOnUnwind() {
        if (std::uncaught_exceptions() > uncaught) lock.broken_.store(true);
      }
    } mark{*this};
    return body();
  }
  bool broken() const { return broken_.load(); }

 private:
  std::mutex mutex_;
  std::atomic<bool> broken_{false};
};

// The process-wide lock of the credential file.
inline AuthWriteLock AUTH_WRITE_LOCK;

// The credential store over one folder, with the file system and lock it uses (tests pass their
// own). The free functions below use auth_dir(), the real file system and AUTH_WRITE_LOCK.
class CredentialStore {
 public:
  CredentialStore(std::filesystem::path dir, platform::FileOps& ops, AuthWriteLock& lock)
      : dir_(std::move(dir)), ops_(ops), lock_(lock) {}

  // Both members absent when there is no file; nothing is created then.
  SyncResult<AuthData> read_auth_data() const;
  SyncResult<std::optional<std::string>> load_token() const;
  SyncResult<std::optional<std::pair<std::string, ConnectionMetadata>>> load_connection() const;
  // Replaces auth.json whole with the token and connection.
  SyncStatus store_connection(const std::string& token, const ConnectionMetadata& connection);
  // Deletes auth.json only (the install identity and the folder stay).
  SyncStatus clear_all();
  // The install identity, created once as a random lower-case UUID version 4.
  SyncResult<std::string> load_or_create_install_id();

  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
  platform::FileOps& ops_;
  AuthWriteLock& lock_;
};

// The credential folder: the per-user data folder. Never fails; does not check the folder.
std::filesystem::path auth_dir();

// Creates `dir` when missing, refuses it unless it is a real folder (a link to one is refused),
// and sets its mode to 0700.
SyncStatus ensure_private_dir(const std::filesystem::path& dir);
// Nothing when `file` does not exist; sets a regular file's mode to 0600; refuses anything else
// (a symbolic link, a folder, a device).
SyncStatus protect_existing_file(const std::filesystem::path& file);

SyncResult<AuthData> read_auth_data();
SyncResult<std::optional<std::string>> load_token();
SyncResult<std::optional<std::pair<std::string, ConnectionMetadata>>> load_connection();
SyncStatus store_connection(const std::string& token, const ConnectionMetadata& connection);
SyncStatus clear_all();
SyncResult<std::string> load_or_create_install_id();

}  // namespace noteloom::sync::keychain
