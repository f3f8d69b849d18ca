#include "sync/state/sync_state.h"

#include <charconv>
#include <chrono>
#include <system_error>

#include "platform/urandom.h"

namespace noteloom::sync {
namespace {

constexpr int kBusyTimeoutMs = 5000;

constexpr const char* kSettings[] = {
    "PRAGMA journal_mode = WAL;",
    "PRAGMA synchronous = NORMAL;",
};

constexpr const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);",
    "CREATE TABLE IF NOT EXISTS files ("
    "path TEXT PRIMARY KEY, "
    "local_hash TEXT NOT NULL, "
    "remote_hash TEXT NOT NULL, "
    "last_synced_seq INTEGER NOT NULL DEFAULT 0, "
    "mtime INTEGER NOT NULL DEFAULT 0, "
    "updated_at INTEGER NOT NULL DEFAULT 0);",
    "CREATE TABLE IF NOT EXISTS folder_moves ("
    "id TEXT PRIMARY KEY, "
    "owner TEXT NOT NULL, "
    "from_path TEXT NOT NULL, "
    "to_path TEXT NOT NULL, "
    "phase TEXT NOT NULL DEFAULT 'prepared', "
    "result TEXT);",
    "CREATE TABLE IF NOT EXISTS pending_uploads ("
    "path TEXT PRIMARY KEY, "
    "upload_id TEXT NOT NULL, "
    "file_hash TEXT NOT NULL, "
    "base_hash TEXT NOT NULL, "
    "checks_used INTEGER NOT NULL DEFAULT 0);",
    "CREATE TABLE IF NOT EXISTS event_failures (seq INTEGER PRIMARY KEY, failures INTEGER NOT NULL);",
    "CREATE TABLE IF NOT EXISTS skipped_events ("
    "seq INTEGER PRIMARY KEY, "
    "path TEXT NOT NULL, "
    "op TEXT NOT NULL, "
    "error TEXT NOT NULL);",
    "CREATE TABLE IF NOT EXISTS deferred_events ("
    "seq INTEGER PRIMARY KEY, "
    "op TEXT NOT NULL, "
    "path TEXT NOT NULL, "
    "content_hash TEXT);",
};

// Plain decimal, optional leading "+" or "-", within the signed 64-bit range, nothing else.
std::int64_t parse_cursor(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty() || text.front() == '-' || text.front() == '+') return 0;
  }
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return 0;
  return value;
}

// A is B, or one lies inside the other (byte comparison, whole components).
bool overlaps(const std::string& a, const std::string& b) {
  auto below = [](const std::string& inner, const std::string& outer) {
    return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
           inner[outer.size()] == '/';
  };
  return a == b || below(a, b) || below(b, a);
}

bool is_or_below(const std::string& path, const std::string& folder) {
  return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                            path[folder.size()] == '/');
}

// SQLite's substr counts characters (code points) of text, not bytes.
std::int64_t utf8_length(std::string_view text) {
  std::int64_t count = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++count;
  }
  return count;
}

std::int64_t now_millis() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  if (since_epoch.count() < 0) return 0;
  return std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
}

FileRecord read_file_record(const sqlite::Statement& stmt) {
  return FileRecord{stmt.column_text(0), stmt.column_text(1), stmt.column_text(2), stmt.column_int64(3),
                    stmt.column_int64(4)};
}

}  // namespace

SyncResult<std::shared_ptr<SyncState>> SyncState::open(const std::filesystem::path& vault) {
  const auto hidden = vault / ".noteloom";
  std::error_code ec;
  std::filesystem::create_directories(hidden, ec);
  if (ec) return fail(SyncError::io(ec));
  auto db = sqlite::Connection::open(hidden / "sync.db", kBusyTimeoutMs);
  if (!db) return db.failure();
  // On failure the connection closes as `db` goes out of scope.
  if (auto set = sqlite::apply_settings_and_schema(*db, kSettings, kSchema); !set) return set.failure();
  return std::shared_ptr<SyncState>(new SyncState(std::move(*db)));
}

SyncResult<std::int64_t> SyncState::get_cursor() {
  std::lock_guard lock(mutex_);
  auto stmt = db_.prepare("SELECT value FROM meta WHERE key = 'cursor'");
  if (!stmt) return stmt.failure();
  auto row = stmt->step();
  if (!row) return row.failure();
  if (!*row) return std::int64_t{0};
  return parse_cursor(stmt->column_text(0));
}

SyncState::Status SyncState::set_cursor(std::int64_t cursor) {
  std::lock_guard lock(mutex_);
  return db_.run(
      "INSERT INTO meta (key, value) VALUES ('cursor', ?1) "
      "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
      std::to_string(cursor));
}

SyncResult<std::optional<std::string>> SyncState::folder_owner() {
  std::lock_guard lock(mutex_);
  auto stmt = db_.prepare("SELECT value FROM meta WHERE key='folder_owner'");
  if (!stmt) return stmt.failure();
  auto row = stmt->step();
  if (!row) return row.failure();
  if (!*row) return std::optional<std::string>{};
  return std::optional<std::string>(stmt->column_text(0));
}

SyncState::Status SyncState::bind_folder_owner(const std::string& account) {
  auto moves = folder_moves();
  if (!moves) return moves.failure();
  for (const auto& move : *moves) {
    if (move.owner != account)
      return fail(SyncError::auth("Pending folder moves belong to a different account."));
  }
  std::lock_guard lock(mutex_);
  return db_.run(
      "INSERT INTO meta(key,value) VALUES('folder_owner',?1) ON CONFLICT(key) DO UPDATE SET "
      "value=excluded.value",
      account);
}

SyncResult<std::vector<FolderMove>> SyncState::folder_moves_locked() {
  auto stmt = db_.prepare("SELECT id,owner,from_path,to_path,phase,result FROM folder_moves ORDER BY rowid");
  if (!stmt) return stmt.failure();
  std::vector<FolderMove> moves;
  for (;;) {
    auto row = stmt->step();
    if (!row) return row.failure();
    if (!*row) break;
    moves.push_back(FolderMove{stmt->column_text(0), stmt->column_text(1), stmt->column_text(2),
                               stmt->column_text(3), stmt->column_text(4), stmt->column_optional_text(5)});
  }
  return moves;
}

SyncResult<std::vector<FolderMove>> SyncState::folder_moves() {
  std::lock_guard lock(mutex_);
  return folder_moves_locked();
}

SyncResult<std::string> SyncState::begin_folder_move(const std::string& owner, const std::string& from,
                                                     const std::string& to) {
  std::lock_guard lock(mutex_);
  {
    auto count = db_.prepare("SELECT count(*) FROM folder_moves");
    if (!count) return count.failure();
    auto row = count->step();
    if (!row) return row.failure();
    if (*row && count->column_int64(0) >= kMaxPendingFolderMoves) {
      return fail(SyncError::other("Finish syncing pending folder moves before adding more."));
    }
  }
  {
    auto rows = db_.prepare("SELECT owner,from_path,to_path FROM folder_moves");
    if (!rows) return rows.failure();
    for (;;) {
      auto row = rows->step();
      if (!row) return row.failure();
      if (!*row) break;
      const std::string row_owner = rows->column_text(0);
      const std::string row_from = rows->column_text(1);
      const std::string row_to = rows->column_text(2);
      if (row_owner != owner || overlaps(from, row_from) || overlaps(from, row_to) ||
          overlaps(to, row_from) || overlaps(to, row_to)) {
        return fail(
            SyncError::other("Finish syncing the overlapping folder move before moving this folder again."));
      }
    }
  }
  auto random = platform::urandom_16();
  if (!random) return fail(SyncError::io(random.error().text));
  const std::string id = sha256_hex(std::span<const std::uint8_t>(*random));
  if (auto done = db_.run("INSERT INTO folder_moves(id,owner,from_path,to_path) VALUES(?1,?2,?3,?4)", id,
                          owner, from, to);
      !done)
    return done.failure();
  return id;
}

SyncState::Status SyncState::folder_move_phase(const std::string& id, const std::string& phase,
                                               const std::optional<std::string>& result) {
  std::lock_guard lock(mutex_);
  return db_.run("UPDATE folder_moves SET phase=?1,result=coalesce(?2,result) WHERE id=?3", phase, result,
                 id);
}

SyncState::Status SyncState::finish_folder_move(const std::string& id) {
  std::lock_guard lock(mutex_);
  return db_.run("DELETE FROM folder_moves WHERE id=?1", id);
}

SyncResult<bool> SyncState::folder_move_protected(const std::string& path) {
  auto moves = folder_moves();
  if (!moves) return moves.failure();
  for (const auto& move : *moves) {
    if (move.phase == "remote") continue;
    if (is_or_below(path, move.from_path) || is_or_below(path, move.to_path)) return true;
  }
  return false;
}

SyncState::Status SyncState::rekey_folder_state(const std::string& from, const std::string& to) {
  std::lock_guard lock(mutex_);
  return db_.run("UPDATE files SET path=?1||substr(path,?2) WHERE path>=?3 AND path<?4", to,
                 utf8_length(from) + 1, from + "/", from + "0");
}

SyncState::Status SyncState::reset_folder_remote_hashes(const std::string& folder) {
  std::lock_guard lock(mutex_);
  return db_.run("UPDATE files SET remote_hash='',last_synced_seq=0 WHERE path>=?1 AND path<?2", folder + "/",
                 folder + "0");
}

SyncResult<std::optional<FileRecord>> SyncState::get(const std::string& path) {
  std::lock_guard lock(mutex_);
  auto stmt = db_.query(
      "SELECT path, local_hash, remote_hash, last_synced_seq, mtime FROM files WHERE path = ?1", path);
  if (!stmt) return stmt.failure();
  auto row = stmt->step();
  if (!row) return row.failure();
  if (!*row) return std::optional<FileRecord>{};
  return std::optional<FileRecord>(read_file_record(*stmt));
}

namespace {

constexpr const char* kUpsertFileSql =
    "INSERT INTO files (path, local_hash, remote_hash, last_synced_seq, mtime, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
    "ON CONFLICT(path) DO UPDATE SET "
    "local_hash = excluded.local_hash, "
    "remote_hash = excluded.remote_hash, "
    "last_synced_seq = excluded.last_synced_seq, "
    "mtime = excluded.mtime, "
    "updated_at = excluded.updated_at";

SyncStatus bind_file_record(sqlite::Statement& stmt, const FileRecord& record, std::int64_t now) {
  return stmt.bind_all(record.path, record.local_hash, record.remote_hash, record.last_synced_seq,
                       record.mtime, now);
}

}  // namespace

SyncState::Status SyncState::upsert(const FileRecord& record) {
  std::lock_guard lock(mutex_);
  auto stmt = db_.prepare(kUpsertFileSql);
  if (!stmt) return stmt.failure();
  if (auto bound = bind_file_record(*stmt, record, now_millis()); !bound) return bound;
  return stmt->run();
}

SyncState::Status SyncState::upsert_all(const std::vector<FileRecord>& records) {
  if (records.empty()) return Unit{};
  std::lock_guard lock(mutex_);
  return sqlite::in_immediate_transaction(db_, [&]() -> SyncStatus {
    auto stmt = db_.prepare(kUpsertFileSql);
    if (!stmt) return stmt.failure();
    const std::int64_t now = now_millis();
    for (const FileRecord& record : records) {
      if (auto bound = bind_file_record(*stmt, record, now); !bound) return bound;
      if (auto ran = stmt->run(); !ran) return ran;
      if (auto reset = stmt->reset(); !reset) return reset;
    }
    return Unit{};
  });
}

SyncState::Status SyncState::remove(const std::string& path) {
  std::lock_guard lock(mutex_);
  return db_.run("DELETE FROM files WHERE path = ?1", path);
}

SyncResult<std::vector<std::string>> SyncState::all_paths() {
  std::lock_guard lock(mutex_);
  auto stmt = db_.prepare("SELECT path FROM files");
  if (!stmt) return stmt.failure();
  std::vector<std::string> paths;
  for (;;) {
    auto row = stmt->step();
    if (!row) return row.failure();
    if (!*row) return paths;
    paths.push_back(stmt->column_text(0));
  }
}

SyncResult<std::vector<FileRecord>> SyncState::all_records() {
  std::lock_guard lock(mutex_);
  auto stmt = db_.prepare("SELECT path, local_hash, remote_hash, last_synced_seq, mtime FROM files");
  if (!stmt) return stmt.failure();
  std::vector<FileRecord> records;
  for (;;) {
    auto row = stmt->step();
    if (!row) return row.failure();
    if (!*row) return records;
    records.push_back(read_file_record(*stmt));
  }
}

SyncResult<std::vector<FileRecord>> SyncState::files_needing_push() {
  std::lock_guard lock(mutex_);
  auto stmt = db_.prepare(
      "SELECT path, local_hash, remote_hash, last_synced_seq, mtime "
      "FROM files "
      "WHERE local_hash != remote_hash");
  if (!stmt) return stmt.failure();
  std::vector<FileRecord> records;
  for (;;) {
    auto row = stmt->step();
    if (!row) return row.failure();
    if (!*row) return records;
    records.push_back(read_file_record(*stmt));
  }
}

SyncResult<std::optional<PendingUpload>> SyncState::pending_upload(const std::string& path) {
  std::lock_guard lock(mutex_);
  auto stmt = db_.query(
      "SELECT path, upload_id, file_hash, base_hash, checks_used FROM pending_uploads WHERE path = ?1", path);
  if (!stmt) return stmt.failure();
  auto row = stmt->step();
  if (!row) return row.failure();
  if (!*row) return std::optional<PendingUpload>{};
  return std::optional<PendingUpload>(PendingUpload{stmt->column_text(0), stmt->column_text(1),
                                                    stmt->column_text(2), stmt->column_text(3),
                                                    stmt->column_int64(4)});
}

SyncState::Status SyncState::save_pending_upload(const PendingUpload& upload) {
  std::lock_guard lock(mutex_);
  return db_.run(
      "INSERT INTO pending_uploads (path, upload_id, file_hash, base_hash, checks_used) "
      "VALUES (?1, ?2, ?3, ?4, ?5) "
      "ON CONFLICT(path) DO UPDATE SET "
      "upload_id = excluded.upload_id, "
      "file_hash = excluded.file_hash, "
      "base_hash = excluded.base_hash, "
      "checks_used = excluded.checks_used",
      upload.path, upload.upload_id, upload.file_hash, upload.base_hash, upload.checks_used);
}

SyncState::Status SyncState::remove_pending_upload(const std::string& path) {
  std::lock_guard lock(mutex_);
  return db_.run("DELETE FROM pending_uploads WHERE path = ?1", path);
}

SyncResult<std::int64_t> SyncState::count_event_failure(std::int64_t seq) {
  std::lock_guard lock(mutex_);
  for (const char* sql : {"DELETE FROM event_failures WHERE seq <> ?1",
                          "INSERT INTO event_failures (seq, failures) VALUES (?1, 1) "
                          "ON CONFLICT(seq) DO UPDATE SET failures = failures + 1"}) {
    if (auto ran = db_.run(sql, seq); !ran) return ran.failure();
  }
  auto stmt = db_.query("SELECT failures FROM event_failures WHERE seq = ?1", seq);
  if (!stmt) return stmt.failure();
  auto row = stmt->step();
  if (!row) return row.failure();
  return *row ? stmt->column_int64(0) : 1;
}

SyncState::Status SyncState::clear_event_failures() {
  std::lock_guard lock(mutex_);
  return db_.exec("DELETE FROM event_failures");
}

SyncState::Status SyncState::record_skipped_event(const SkippedEvent& event) {
  std::lock_guard lock(mutex_);
  if (auto ran =
          db_.run("INSERT OR REPLACE INTO skipped_events (seq, path, op, error) VALUES (?1, ?2, ?3, ?4)",
                  event.seq, event.path, event.op, event.error);
      !ran)
    return ran;
  return db_.exec("DELETE FROM event_failures");
}

SyncResult<std::vector<SkippedEvent>> SyncState::skipped_events() {
  std::lock_guard lock(mutex_);
  auto stmt = db_.prepare("SELECT seq, path, op, error FROM skipped_events ORDER BY seq");
  if (!stmt) return stmt.failure();
  std::vector<SkippedEvent> events;
  for (;;) {
    auto row = stmt->step();
    if (!row) return row.failure();
    if (!*row) return events;
    events.push_back(SkippedEvent{stmt->column_int64(0), stmt->column_text(1), stmt->column_text(2),
                                  stmt->column_text(3)});
  }
}

SyncState::Status SyncState::defer_event(const DeferredEvent& event) {
  std::lock_guard lock(mutex_);
  if (auto ran = db_.run(
          "INSERT OR REPLACE INTO deferred_events (seq, op, path, content_hash) VALUES (?1, ?2, ?3, ?4)",
          event.seq, event.op, event.path, event.content_hash);
      !ran)
    return ran;
  return db_.exec("DELETE FROM event_failures");
}

SyncResult<std::vector<DeferredEvent>> SyncState::deferred_events() {
  std::lock_guard lock(mutex_);
  auto stmt = db_.prepare("SELECT seq, op, path, content_hash FROM deferred_events ORDER BY seq");
  if (!stmt) return stmt.failure();
  std::vector<DeferredEvent> events;
  for (;;) {
    auto row = stmt->step();
    if (!row) return row.failure();
    if (!*row) return events;
    events.push_back(DeferredEvent{stmt->column_int64(0), stmt->column_text(1), stmt->column_text(2),
                                   stmt->column_optional_text(3)});
  }
}

SyncState::Status SyncState::drop_deferred_event(std::int64_t seq) {
  std::lock_guard lock(mutex_);
  return db_.run("DELETE FROM deferred_events WHERE seq = ?1", seq);
}

}  // namespace noteloom::sync
