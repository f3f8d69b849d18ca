// The rich-document journal store of one vault: ".noteloom/document-bundles.db" (one row per
// journalled page, a bounded history of staged saves, import intents and receipts), the
// process-wide WRITE_LOCK, the page path check, the recovery folder and note_error.
//
// The store keeps nothing in memory: each operation opens its own connection with db(), uses it
// and drops it, so connections never cross threads. The vault argument is always the absolute
// vault folder as the command received it.
//
// Locking: WRITE_LOCK serialises every read-modify-write of a record and every guarded vault
// write (write_guard.h). Lock order: run lock, then WRITE_LOCK, then the database. It is never
// held across a network request. cached() and note_error() take it themselves; every other
// writer must already hold it.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json.h"
#include "lib/lock_order_mark.h"
#include "platform/file_ops.h"
#include "sync/api/sync_error.h"
#include "sync/document_bundles/document_bundle.h"
#include "sync/sqlite/sqlite_connection.h"

namespace noteloom::sync::document_bundles {

// The journal's process-wide write lock. Constant-initialised, so it exists before any use.
// Take it through WriteLockGuard, never directly.
inline std::mutex WRITE_LOCK;

// Holds WRITE_LOCK and marks the thread for as long as it does, so that a cloud request or a wait
// for the engine's run lock made under it stops a debug build (lock_order_mark.h).
class WriteLockGuard {
 public:
  WriteLockGuard() : lock_(WRITE_LOCK) {}

 private:
  std::lock_guard<std::mutex> lock_;
  LockOrderMark mark_;
};

// History rows kept per page.
inline constexpr int kHistoryRowsPerPath = 100;

// Creates "<vault>/.noteloom" and the database when missing (WAL, synchronous FULL, 5 s busy
// time-out) and runs the schema batch. Always creates; the write guard checks for the file first.
SyncResult<sqlite::Connection> db(const std::filesystem::path& vault);

// The record stored for `path`, or none. Does not look at the account.
SyncResult<std::optional<DocumentBundle>> read_row(sqlite::Connection& db, std::string_view path);

// The stored payload of `path` as it is, or none.
SyncResult<std::optional<std::string>> read_payload(sqlite::Connection& db, std::string_view path);

// Inserts or replaces the row of the record's path (a replaced row keeps its position).
sqlite::SyncStatus persist(sqlite::Connection& db, const DocumentBundle& record);
// The same with the record already encoded: `payload` is the compact encoding of a record whose
// `path` and `actorId` are the ones given.
sqlite::SyncStatus persist_payload(sqlite::Connection& db, std::string_view path, std::string_view actor,
                                   std::string_view payload);

// Replaces, in place, the bytes `current` at `offset` of the stored payload of `path` with
// `replacement` (as long), when the payload is `size` bytes long and holds `current` there; false,
// with nothing written, when it does not or there is no row. Writes only the pages those bytes lie
// on, where persist_payload() writes the whole record again.
SyncResult<bool> patch_payload(sqlite::Connection& db, std::string_view path, std::size_t size,
                               std::size_t offset, std::string_view current, std::string_view replacement);

// Every record in the table's storage order; one unreadable payload fails the whole list.
SyncResult<std::vector<DocumentBundle>> list(const std::filesystem::path& vault);

// The record of `path` for a command of account `expected_actor`: none without a row; refused
// (auth kind) when the row belongs to another account. Takes WRITE_LOCK.
SyncResult<std::optional<DocumentBundle>> cached(const std::filesystem::path& vault,
                                                 std::string_view expected_actor, std::string_view path);

// Appends the record as a history row, prunes the path's history to the 100 newest rows and
// persists the record. REQUIRES: inside the caller's BEGIN IMMEDIATE transaction.
sqlite::SyncStatus append_history(sqlite::Connection& db, const DocumentBundle& record);
// The same with the record already encoded, as for persist_payload().
sqlite::SyncStatus append_history_payload(sqlite::Connection& db, std::string_view path,
                                          std::string_view actor, std::string_view payload);

// The absolute path of a vault-relative page path: the canonical vault folder joined with the
// path as given. Refuses (invalid-path kind, carrying the path) empty paths, absolute paths,
// backslashes, empty "." or ".." components, names not ending ".md", pages whose folder resolves
// outside the vault, and a page that is itself a symbolic link. Io kind when the vault or the
// page's folder cannot be resolved (the folder must exist).
SyncResult<std::filesystem::path> safe_path(const std::filesystem::path& vault, std::string_view relative);

// Creates "<vault>/.noteloom/document-recovery" when missing and checks that it is no symbolic
// link and lies inside the vault. Returns the canonical vault joined with that folder. No lock.
SyncResult<std::filesystem::path> recovery_dir(const std::filesystem::path& vault);

// Writes one ".json" recovery file `name` into `folder` (from recovery_dir()): created exclusively
// (never replaces a file; mode 0666 before the umask), written whole, flushed, then the folder is
// flushed, so that the file's name is as durable as its bytes before anything relies on it. Io
// kind on failure. Files in the recovery folder are never deleted, a partly written one included.
sqlite::SyncStatus write_recovery_file(const std::filesystem::path& folder, const std::string& name,
                                       std::span<const std::uint8_t> bytes,
                                       platform::FileOps& ops = platform::default_file_ops());

// Records a failure on the record of `path`: sets `error`, "conflict" status when `conflict`,
// and replaces `remote` when a cloud answer is given. No record: nothing happens. The version does
// not change. Takes WRITE_LOCK.
sqlite::SyncStatus note_error(const std::filesystem::path& vault, std::string_view path,
                              const std::string& error, const std::optional<Json>& remote, bool conflict);

}  // namespace noteloom::sync::document_bundles
