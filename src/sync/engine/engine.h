// Engine: what the sync side runs on for one linked vault — the vault root, the cloud client, the
// stored connection, the vault's shared sync state and the run lock.
//
// The run lock keeps a sync pass and the journal and import commands that talk to the cloud
// documents service from running over each other. It is taken before the journal's WRITE_LOCK
// wherever both are needed; nothing holding WRITE_LOCK waits for it.
//
// Ownership: shared (std::shared_ptr) by the session, the live channel, running passes and the
// commands that use it. Immutable after construction except for the run lock.
// Threading: the accessors may be used from any thread at once; lock_run() blocks its caller in
// arrival order (FairMutex) and the guard may be held across cloud requests and file work.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/lock_order_mark.h"
#include "platform/file_ops.h"
#include "sync/api/api_client.h"
#include "sync/api/file_upload.h"
#include "sync/credentials/credential_store.h"
#include "sync/engine/fair_mutex.h"
#include "sync/engine/run_lock_table.h"
#include "sync/state/sync_state.h"

namespace noteloom::sync {

// What tests replace in an engine: the file operations (to fail or stop one step) and the waits of
// uploads. The application uses the defaults.
struct EngineHooks {
  platform::FileOps* file_ops = nullptr;  // null: platform::default_file_ops(); else must outlive the engine
  UploadOptions upload;                   // waits and day of the push's uploads
};

// What pushing the pending records adds to a pass's report.
struct PushTally {
  std::uint64_t pushed = 0;
  std::vector<std::string> conflicts;  // paths, in push order
  std::vector<std::string> errors;     // "<path>: <error text>", in push order
};

// What one pass did, sent to the web UI as a JSON object with its members in this order.
struct SyncReport {
  std::uint64_t pulled = 0;          // feed events received, applied or not
  std::uint64_t pushed = 0;          // records pushed (or left for a pending folder move)
  std::uint64_t deleted_remote = 0;  // applied "delete" events
  std::uint64_t applied_remote = 0;  // events that changed the vault
  std::vector<std::string> conflicts;
  std::int64_t cursor = 0;          // the stored feed cursor at the end of the pass
  std::int64_t head = 0;            // the service's newest sequence number, from the last feed page
  std::vector<std::string> errors;  // "<path>: <error text>"

  bool operator==(const SyncReport&) const = default;
};

class Engine {
 public:
  // Takes everything over and cannot fail. The run lock is the one every engine of the same vault
  // folder shares (looking up the folder's canonical path is the only input or output).
  Engine(std::filesystem::path vault_root, std::shared_ptr<SyncState> state, ApiClient client,
         keychain::ConnectionMetadata connection, EngineHooks hooks = {})
      : vault_root_(std::move(vault_root)),
        client_(std::move(client)),
        connection_(std::move(connection)),
        state_(std::move(state)),
        file_ops_(hooks.file_ops != nullptr ? hooks.file_ops : &platform::default_file_ops()),
        upload_options_(std::move(hooks.upload)),
        run_lock_(run_lock_for(vault_root_)) {}

  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The vault directory exactly as the engine was built for it (not canonicalised).
  const std::filesystem::path& vault_root() const { return vault_root_; }
  const ApiClient& client() const { return client_; }
  const keychain::ConnectionMetadata& connection() const { return connection_; }
  const std::shared_ptr<SyncState>& state() const { return state_; }

  // Waits for the run lock in arrival order; released when the guard goes away. The run lock
  // comes before the journal's WRITE_LOCK, so a debug build stops a caller that holds the latter.
  FairMutex::Guard lock_run() {
    check_not_marked("Engine::lock_run");
    return run_lock_->lock();
  }

  platform::FileOps& file_ops() const { return *file_ops_; }
  const UploadOptions& upload_options() const { return upload_options_; }

  // The steps below run inside a pass, under the run lock, on the calling thread; they block on
  // cloud requests and never run on the main thread.

  // ---- The pass (pass.cpp) ----
  // One whole pass under the run lock: folder-move replay, pull and apply, scan, push with
  // reconciliation, the journal's cloud pass, acknowledgement. The report, or the error that
  // aborted the pass (what it stored before stays stored).
  SyncResult<SyncReport> run_once();

  // ---- Folder-move replay (folder_moves.cpp) ----
  // Sends the pending folder moves to the service and rekeys the records. A move that needs the
  // user's review adds its error line to `errors` and ends the replay there; the pass goes on.
  // Other failures are returned and abort the pass.
  SyncStatus sync_folder_moves(std::vector<std::string>& errors);

  // ---- Local scan (scan.cpp) ----
  // Brings the records up to date with the vault folder: new and changed files get their hash,
  // vanished ones an empty local hash. Fails with the first store error, or with Io when the vault
  // folder itself cannot be read (no record is changed then).
  SyncStatus scan_local_changes();

  // ---- Conflict copies (conflict_copy.cpp) ----
  // Copies the vault file at `record.path` to a new conflict copy named by conflict_path_for
  // (with "-2", "-3", … when that name is taken) and returns the copy's vault-relative path. A
  // missing file gives the name without a copy. Never replaces a file; any failure is an error.
  SyncResult<std::string> write_conflict_file_with_tag(const FileRecord& record, std::string_view tag,
                                                       std::int64_t number);

  // ---- Remote apply (remote_apply.cpp) ----
  // Brings one change-feed event into the vault. True when the vault or the records changed;
  // false when nothing was done (protected path, already in step, unknown operation, gone from
  // the cloud).
  SyncResult<bool> apply_remote_event(const VaultEvent& event);

  // ---- Push and conflict reconciliation (push.cpp, reconcile.cpp) ----
  // Sends one record whose local and remote hashes differ: a deletion, a page write or an upload.
  SyncStatus push_one(const FileRecord& record);
  // Installs the cloud's version of `path` in place of the local file after a refused push.
  SyncStatus reconcile_path_to_remote(const std::string& path);
  // Pushes each record in turn and folds the outcomes into `tally`: successes counted, conflicts
  // reconciled and listed, other failures listed as error lines. Fails (ending the pass) only when
  // a conflict copy or a reconciliation fails.
  SyncStatus push_records(const std::vector<FileRecord>& records, PushTally& tally);

 private:
  std::filesystem::path vault_root_;
  ApiClient client_;
  keychain::ConnectionMetadata connection_;
  std::shared_ptr<SyncState> state_;
  platform::FileOps* file_ops_;
  UploadOptions upload_options_;
  std::shared_ptr<FairMutex> run_lock_;  // shared by the engines of one vault folder
};

}  // namespace noteloom::sync
