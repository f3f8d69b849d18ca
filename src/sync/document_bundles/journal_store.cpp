/*
 * Keeps the records of journalled pages in a SQLite file inside the vault and guards the paths
 * they are written to. A record is stored as one compact JSON payload, with its path and account
 * repeated in columns for lookup. Reads go through read_payload and are decoded afterwards;
 * whole-record writes end in persist_payload, while patch_payload changes bytes inside a stored
 * payload. Most functions work on a connection the caller got from db(), so that several steps can
 * share one transaction. The remaining functions check page paths and write recovery files, and do
 * not use the database.
 */
#include "sync/document_bundles/journal_store.h"

#include <algorithm>
#include <system_error>

#include "platform/file_scope.h"

namespace noteloom::sync::document_bundles {
namespace {

namespace fs = std::filesystem;

constexpr int kBusyTimeoutMs = 5000;

// In WAL mode, FULL flushes the log at each commit; with NORMAL, the latest commits could be lost
// in a power failure.
constexpr const char* kSettings[] = {
    "PRAGMA journal_mode=WAL;",
    "PRAGMA synchronous=FULL;",
};

// Each statement carries IF NOT EXISTS, so the batch can run again on a database that already has
// the tables. document_bundles must remain an ordinary rowid table, because patch_payload finds
// its value by rowid. An intent is unique per path, a receipt per account and request id.
constexpr const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS document_bundles(path TEXT PRIMARY KEY,actor TEXT NOT NULL,payload TEXT NOT "
    "NULL);",
    "CREATE TABLE IF NOT EXISTS document_bundle_history(id INTEGER PRIMARY KEY AUTOINCREMENT,path TEXT NOT "
    "NULL,"
    "payload TEXT NOT NULL);",
    // The cut-back after each history row looks up one path's rows; without this index it reads
    // the first page of every history row of every page, on every stage.
    "CREATE INDEX IF NOT EXISTS document_bundle_history_by_path ON document_bundle_history(path,id);",
    "CREATE TABLE IF NOT EXISTS document_import_intents(path TEXT PRIMARY KEY,actor TEXT NOT NULL,payload "
    "TEXT NOT "
    "NULL);",
    "CREATE TABLE IF NOT EXISTS document_import_receipts(actor TEXT NOT NULL,request_id TEXT NOT NULL,path "
    "TEXT NOT "
    "NULL,payload TEXT NOT NULL,PRIMARY KEY(actor,request_id));",
};

// Judges the text alone; links are left to safe_path. Hidden names such as ".x.md" pass here,
// though import_path refuses them.
bool rejected_shape(std::string_view relative) {
  if (relative.empty() || relative.front() == '/' || relative.find('\\') != std::string_view::npos)
    return true;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = relative.find('/', start);
    const std::string_view part =
        relative.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part.empty() || part == "." || part == "..") return true;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  // The length test protects the subtraction: with a size of 2, size() - 3 would wrap round and
  // substr would throw.
  return relative.size() < 3 || relative.substr(relative.size() - 3) != ".md";
}

}  // namespace

SyncResult<sqlite::Connection> db(const fs::path& vault) {
  std::error_code ec;
  fs::create_directories(vault / ".noteloom", ec);
  if (ec) return fail(SyncError::io(ec));
  const fs::path file = vault / ".noteloom" / "document-bundles.db";
  return sqlite::Connection::open_pooled(file, kBusyTimeoutMs, [](sqlite::Connection& connection) {
    if (auto set = sqlite::apply_settings_and_schema(connection, kSettings, kSchema); !set) return set;
    // A checkpoint at each close would copy the staged record into the database a second time and
    // flush it; the log is left for a later commit's automatic checkpoint.
    return connection.skip_checkpoint_on_close();
  });
}

SyncResult<std::optional<std::string>> read_payload(sqlite::Connection& db, std::string_view path) {
  auto stmt = db.query("SELECT payload FROM document_bundles WHERE path=?", path);
  if (!stmt) return stmt.failure();
  auto row = stmt->step();
  if (!row) return row.failure();
  if (!*row) return std::optional<std::string>{};
  return std::optional<std::string>(stmt->column_text(0));
}

// Three outcomes: a failure, success holding no record when there is no row, or the decoded
// record. A payload that does not decode is a failure and is not treated as a missing row.
SyncResult<std::optional<DocumentBundle>> read_row(sqlite::Connection& db, std::string_view path) {
  auto payload = read_payload(db, path);
  if (!payload) return payload.failure();
  if (!*payload) return std::optional<DocumentBundle>{};
  auto record = DocumentBundle::read(**payload);
  if (!record) return record.failure();
  return std::optional<DocumentBundle>(std::move(*record));
}

// Uses an upsert and not INSERT OR REPLACE, which would delete the old row and give the new one
// another rowid.
sqlite::SyncStatus persist_payload(sqlite::Connection& db, std::string_view path, std::string_view actor,
                                   std::string_view payload) {
  return db.run(
      "INSERT INTO document_bundles(path,actor,payload) VALUES(?,?,?) "
      "ON CONFLICT(path) DO UPDATE SET payload=excluded.payload,actor=excluded.actor",
      path, actor, payload);
}

// The rowid is looked up in one statement and used in a second step, so no other writer may come
// between them; the caller has to hold WRITE_LOCK.
SyncResult<bool> patch_payload(sqlite::Connection& db, std::string_view path, std::size_t size,
                               std::size_t offset, std::string_view current, std::string_view replacement) {
  std::int64_t rowid = 0;
  {  // the row's cursor closes before the value is opened for writing
    auto stmt = db.query("SELECT rowid FROM document_bundles WHERE path=?", path);
    if (!stmt) return stmt.failure();
    auto row = stmt->step();
    if (!row) return row.failure();
    if (!*row) return false;
    rowid = stmt->column_int64(0);
  }
  return db.overwrite_text("document_bundles", "payload", rowid, size, offset, current, replacement);
}

sqlite::SyncStatus persist(sqlite::Connection& db, const DocumentBundle& record) {
  auto payload = record.compact();
  if (!payload) return payload.failure();
  return persist_payload(db, record.path, record.actor_id, *payload);
}

// Takes no lock. The payload texts are gathered first and decoded only after the last row has been
// read.
SyncResult<std::vector<DocumentBundle>> list(const fs::path& vault) {
  auto connection = db(vault);
  if (!connection) return connection.failure();
  auto stmt = connection->prepare("SELECT payload FROM document_bundles");
  if (!stmt) return stmt.failure();
  std::vector<std::string> payloads;
  for (;;) {
    auto row = stmt->step();
    if (!row) return row.failure();
    if (!*row) break;
    payloads.push_back(stmt->column_text(0));
  }
  std::vector<DocumentBundle> records;
  records.reserve(payloads.size());
  for (const auto& payload : payloads) {
    auto record = DocumentBundle::read(payload);
    if (!record) return record.failure();
    records.push_back(std::move(*record));
  }
  return records;
}

SyncResult<std::optional<DocumentBundle>> cached(const fs::path& vault, std::string_view expected_actor,
                                                 std::string_view path) {
  WriteLockGuard lock;
  auto connection = db(vault);
  if (!connection) return connection.failure();
  auto record = read_row(*connection, path);
  if (!record) return record.failure();
  // The account compared is the one inside the payload, not the actor column. persist() fills both
  // from the same record; a caller of persist_payload() has to keep them equal itself.
  if (*record && (*record)->actor_id != expected_actor) {
    return fail(SyncError::auth("This document journal belongs to another signed-in account."));
  }
  return std::move(*record);
}

sqlite::SyncStatus append_history(sqlite::Connection& db, const DocumentBundle& record) {
  auto payload = record.compact();
  if (!payload) return payload.failure();
  return append_history_payload(db, record.path, record.actor_id, *payload);
}

// Runs three statements with no transaction of its own: insert, prune, store the record. When a
// later one fails, the earlier ones are undone only if the caller rolls back its transaction.
sqlite::SyncStatus append_history_payload(sqlite::Connection& db, std::string_view path,
                                          std::string_view actor, std::string_view payload) {
  if (auto done = db.run("INSERT INTO document_bundle_history(path,payload) VALUES(?,?)", path, payload);
      !done)
    return done;
  // The new row is counted: if a path holds ids 1 to 101 after the insert, the subquery keeps 2 to
  // 101 and row 1 goes. The outer path condition keeps other pages' history out of the delete. The
  // 100 is written out in the SQL, so a change to kHistoryRowsPerPath has to be made here too.
  if (auto done = db.run("DELETE FROM document_bundle_history WHERE path=? AND id NOT IN (SELECT id FROM "
                         "document_bundle_history WHERE path=? ORDER BY id DESC LIMIT 100)",
                         path, path);
      !done)
    return done;
  // The row takes the history row's text: encoding a large record twice is measurable per stage.
  return persist_payload(db, path, actor, payload);
}

SyncResult<fs::path> safe_path(const fs::path& vault, std::string_view relative) {
  if (rejected_shape(relative)) return fail(SyncError::invalid_path(std::string(relative)));
  std::error_code ec;
  const fs::path canonical_vault = fs::canonical(vault, ec);
  if (ec) return fail(SyncError::io(ec));
  const fs::path joined = canonical_vault / fs::path(std::string(relative));
  // Resolving the folder follows its links, so a linked folder passes as long as it ends up inside
  // the vault. The path returned is still the unresolved one.
  const fs::path canonical_parent = fs::canonical(joined.parent_path(), ec);
  if (ec) return fail(SyncError::io(ec));
  // A failure to read the page's own metadata counts as "not a link", as for a missing page.
  const bool page_is_link = fs::is_symlink(fs::symlink_status(joined, ec));
  if (!platform::path_is_within(canonical_vault, canonical_parent) || page_is_link) {
    return fail(SyncError::invalid_path(std::string(relative)));
  }
  return joined;
}

SyncResult<fs::path> recovery_dir(const fs::path& vault) {
  std::error_code ec;
  const fs::path canonical_vault = fs::canonical(vault, ec);
  if (ec) return fail(SyncError::io(ec));
  const fs::path folder = canonical_vault / ".noteloom" / "document-recovery";
  fs::create_directories(folder, ec);
  // A link to a folder counts as an existing folder here and a dangling one fails to create;
  // either way a link is refused as such, wherever it points.
  std::error_code link_ec;
  // link_ec is separate so that this probe does not overwrite ec, which still holds the outcome of
  // create_directories and is tested next.
  if (fs::is_symlink(fs::symlink_status(folder, link_ec)))
    return fail(SyncError::invalid_path("document-recovery"));
  if (ec) return fail(SyncError::io(ec));
  const fs::path canonical_folder = fs::canonical(folder, ec);
  if (ec) return fail(SyncError::io(ec));
  // The link test above sees only the last folder. This one, on the resolved path, also covers
  // ".noteloom" being a link that leads out of the vault.
  if (!platform::path_is_within(canonical_vault, canonical_folder))
    return fail(SyncError::invalid_path("document-recovery"));
  return folder;
}

sqlite::SyncStatus write_recovery_file(const fs::path& folder, const std::string& name,
                                       std::span<const std::uint8_t> bytes, platform::FileOps& ops) {
  // A name that is already taken ends here as an io failure, so the caller must pass one not yet
  // used in the folder.
  auto fd = ops.create_exclusive(folder / name, 0666);
  if (!fd) return fail(SyncError::io(fd.error()));
  if (auto written = ops.write_all_and_sync(fd->get(), bytes); !written)
    return fail(SyncError::io(written.error()));
  fd->reset();
  if (auto synced = ops.sync_directory(folder); !synced) return fail(SyncError::io(synced.error()));
  return Unit{};
}

// Reads, changes and stores the record under one hold of the lock, so that a save made at the same
// time is not lost. It does not compare accounts, and it adds no history row.
sqlite::SyncStatus note_error(const fs::path& vault, std::string_view path, const std::string& error,
                              const std::optional<Json>& remote, bool conflict) {
  WriteLockGuard lock;
  auto connection = db(vault);
  if (!connection) return connection.failure();
  auto record = read_row(*connection, path);
  if (!record) return record.failure();
  // A page without a record counts as success, so the caller cannot tell from the result whether
  // the error was stored.
  if (!*record) return Unit{};
  DocumentBundle& bundle = **record;
  bundle.error = error;
  // Without the flag the status stays as it was, so an earlier "conflict" is not cleared here; in
  // the same way, a call without a cloud answer keeps the stored remote.
  if (conflict) bundle.status = "conflict";
  if (remote) bundle.remote = *remote;
  return persist(*connection, bundle);
}

}  // namespace noteloom::sync::document_bundles
