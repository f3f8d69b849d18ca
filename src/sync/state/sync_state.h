// SyncState: the per-vault memory of the sync engine in ".noteloom/sync.db": the change-feed
// cursor, the local and cloud hash of every synced file as of its last sync, and the journal of
// folder renames still to be replayed to the cloud.
//
//   auto state = SyncState::open(vault);          // shared: engine, first download, folder rename
//   if (!state) return state.failure();
//   (*state)->set_cursor(42);
//
// Threading: every method takes the store's mutex for its whole run; the connection is opened
// without SQLite's own mutex, so that mutex is its only guard. Several SyncState objects may be
// open on the same file at once; they coordinate through SQLite's WAL locking (5 s busy time-out).
// Each statement commits by itself; there are no explicit transactions.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lib/sha256_hex.h"
#include "sync/api/sync_error.h"
#include "sync/sqlite/sqlite_connection.h"

namespace noteloom::sync {

// One synced vault path. `updated_at` is a column the store sets on upsert, not part of the record.
struct FileRecord {
  std::string path;         // vault-relative, "/" separators, no leading "/"
  std::string local_hash;   // empty: gone locally, deletion not pushed yet
  std::string remote_hash;  // empty: no cloud copy known
  std::int64_t last_synced_seq = 0;
  std::int64_t mtime = 0;  // milliseconds since the Unix epoch; 0 unknown

  bool operator==(const FileRecord&) const = default;
};

// One pending folder rename, in replay order.
struct FolderMove {
  std::string id;  // 64 lower-case hex digits; also the cloud request id
  std::string owner;
  std::string from_path;
  std::string to_path;
  std::string phase;                  // "prepared", "local" or "remote"
  std::optional<std::string> result;  // the cloud's reply as JSON text, with phase "remote"

  bool operator==(const FolderMove&) const = default;
};

// An attachment upload whose parts were all sent and finished but whose verification was still
// running when the push stopped waiting. The next push of the path checks the same job again
// (no part sent twice) while the file and its base hash are unchanged.
struct PendingUpload {
  std::string path;  // the record's path; one pending upload per path
  std::string upload_id;
  std::string file_hash;         // SHA-256 of the file that was sent
  std::string base_hash;         // the base hash it was sent with ("" for none)
  std::int64_t checks_used = 0;  // status checks spent on the job so far, over all passes

  bool operator==(const PendingUpload&) const = default;
};

// A change-feed event the pass gave up on: it could not be applied and retrying would not help.
// The cursor moved past it.
struct SkippedEvent {
  std::int64_t seq = 0;
  std::string path;
  std::string op;
  std::string error;  // the display text of the failure

  bool operator==(const SkippedEvent&) const = default;
};

// A change-feed event that failed in kMaxEventFailures passes in a row for reasons that may pass
// (the network, the service, a broken download). The cursor moved past it so the feed is not held
// up, and each later pass tries it again until it is applied or a newer event of its path is.
struct DeferredEvent {
  std::int64_t seq = 0;
  std::string op;
  std::string path;
  std::optional<std::string> content_hash;

  bool operator==(const DeferredEvent&) const = default;
};

class SyncState {
 public:
  using Status = sqlite::SyncStatus;

  // Creates "<vault>/.noteloom" (and missing parents), opens or creates sync.db in WAL mode with
  // synchronous NORMAL and creates the six tables when missing.
  static SyncResult<std::shared_ptr<SyncState>> open(const std::filesystem::path& vault);

  // The stored change-feed cursor; 0 when absent or not a plain decimal 64-bit integer.
  SyncResult<std::int64_t> get_cursor();
  Status set_cursor(std::int64_t cursor);

  SyncResult<std::optional<std::string>> folder_owner();
  // Records `account` as the owner of pending folder moves; refused (Auth kind) while moves of
  // another account are pending.
  Status bind_folder_owner(const std::string& account);

  SyncResult<std::vector<FolderMove>> folder_moves();
  // Records a move in phase "prepared" and returns its new id. Refused (Other kind) with 100
  // pending moves, or when the new move's folders overlap a pending one's or another account's
  // moves are pending.
  SyncResult<std::string> begin_folder_move(const std::string& owner, const std::string& from,
                                            const std::string& to);
  // An absent `result` keeps the stored one. An unknown id changes nothing.
  Status folder_move_phase(const std::string& id, const std::string& phase,
                           const std::optional<std::string>& result);
  Status finish_folder_move(const std::string& id);
  // Whether `path` is, or lies below, a folder of a move that has not reached phase "remote".
  SyncResult<bool> folder_move_protected(const std::string& path);

  // Moves every record below folder `from` to the same relative path below `to`. A clash with
  // an existing record fails (Sqlite kind) and changes nothing.
  Status rekey_folder_state(const std::string& from, const std::string& to);
  // Empties the remote hash and sequence number of every record below `folder`.
  Status reset_folder_remote_hashes(const std::string& folder);

  SyncResult<std::optional<FileRecord>> get(const std::string& path);
  Status upsert(const FileRecord& record);
  // Upserts every record in one transaction: all of them or, on failure, none.
  Status upsert_all(const std::vector<FileRecord>& records);
  // Deletes the record of `path` (the store's `delete`); a missing record is no error.
  Status remove(const std::string& path);
  SyncResult<std::vector<std::string>> all_paths();
  // Every record in one query, in no particular order.
  SyncResult<std::vector<FileRecord>> all_records();
  // Records whose local and remote hashes differ (new files, changed files, pending deletions).
  SyncResult<std::vector<FileRecord>> files_needing_push();

  // The pending upload of `path`, or none.
  SyncResult<std::optional<PendingUpload>> pending_upload(const std::string& path);
  // Records `upload`, replacing any pending upload of its path.
  Status save_pending_upload(const PendingUpload& upload);
  // Forgets the pending upload of `path`; none is no error.
  Status remove_pending_upload(const std::string& path);

  // Counts one more failing pass for the event `seq` and returns the count of consecutive passes
  // it failed in. Only the latest failing event is counted: another seq starts again at 1.
  SyncResult<std::int64_t> count_event_failure(std::int64_t seq);
  // Forgets the failure count (the event it counted was applied or skipped).
  Status clear_event_failures();
  // Keeps `event` among the skipped events (replacing one of the same seq) and forgets the
  // failure count.
  Status record_skipped_event(const SkippedEvent& event);
  // Every skipped event, by seq.
  SyncResult<std::vector<SkippedEvent>> skipped_events();
  // Keeps `event` among the deferred events (replacing one of the same seq) and forgets the
  // failure count.
  Status defer_event(const DeferredEvent& event);
  // Every deferred event, by seq.
  SyncResult<std::vector<DeferredEvent>> deferred_events();
  // Forgets the deferred event `seq` (applied, or overtaken by a newer event of its path).
  Status drop_deferred_event(std::int64_t seq);

  // After this many consecutive failing passes an event is skipped whatever its error.
  static constexpr std::int64_t kMaxEventFailures = 5;
  // At most this many moves may be pending.
  static constexpr std::int64_t kMaxPendingFolderMoves = 100;

 private:
  explicit SyncState(sqlite::Connection db) : db_(std::move(db)) {}

  SyncResult<std::vector<FolderMove>> folder_moves_locked();

  std::mutex mutex_;
  sqlite::Connection db_;
};

}  // namespace noteloom::sync
