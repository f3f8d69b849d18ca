// The last-vault record: the vault folder the user last worked in, kept in "last_vault.txt" in
// the per-user data folder so the next start can reopen it without asking.
//
// The file holds the path exactly as the web UI gave it; readers trim white space at both ends.
// A record naming a vault that no longer exists reads as none and is left in place.
//
// No lock: the commands run on the main thread, the sign-out clear on a worker; last writer wins.
// Each write replaces the file atomically (mode 0600).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "sync/api/sync_error.h"

namespace noteloom::sync {

// The record's path; creates the folder. Fails with the Other kind "no HOME" when HOME is unset
// or not UTF-8, and with the Io kind when the folder cannot be created.
SyncResult<std::filesystem::path> last_vault_file();

SyncResult<std::optional<std::string>> read_last_vault_path();
// Writes `vault_path` as given: not checked, trimmed or normalised.
Status<SyncError> write_last_vault_path(const std::string& vault_path);
Status<SyncError> clear_last_vault_path();

}  // namespace noteloom::sync
