#include "sync/sqlite/sqlite_connection.h"

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include <sqlite3.h>

namespace noteloom::sync::sqlite {

void Statement::Finalizer::operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }

void Connection::Closer::operator()(sqlite3* db) const {
  if (pooled) {
    detail::give_back(db, *pooled);
  } else {
    sqlite3_close_v2(db);
  }
}

namespace {

// The file as it is on disk now, or none when it cannot be read.
std::optional<detail::PooledFile> identify(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  return detail::PooledFile{file.native(), static_cast<std::uint64_t>(st.st_dev),
                            static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace

SyncError Statement::error() const { return SyncError::sqlite(sqlite3_errmsg(db_)); }

SyncStatus Statement::bind(int index, std::string_view text) {
  if (sqlite3_bind_text64(stmt_.get(), index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) !=
      SQLITE_OK) {
    return fail(error());
  }
  return Unit{};
}

SyncStatus Statement::bind_borrowed(int index, std::string_view text) {
  if (sqlite3_bind_text64(stmt_.get(), index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8) !=
      SQLITE_OK) {
    return fail(error());
  }
  return Unit{};
}

SyncStatus Statement::bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(stmt_.get(), index, value) != SQLITE_OK) return fail(error());
  return Unit{};
}

SyncStatus Statement::bind_optional(int index, const std::optional<std::string>& text) {
  if (text) return bind(index, std::string_view(*text));
  if (sqlite3_bind_null(stmt_.get(), index) != SQLITE_OK) return fail(error());
  return Unit{};
}

SyncResult<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_.get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(error());
}

SyncStatus Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return row.failure();
    if (!*row) return Unit{};
  }
}

SyncStatus Statement::reset() {
  if (sqlite3_reset(stmt_.get()) != SQLITE_OK) return fail(error());
  return Unit{};
}

std::string Statement::column_text(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_.get(), column));
  if (text == nullptr) return {};
  return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_.get(), column)));
}

std::optional<std::string> Statement::column_optional_text(int column) const {
  if (sqlite3_column_type(stmt_.get(), column) == SQLITE_NULL) return std::nullopt;
  return column_text(column);
}

std::int64_t Statement::column_int64(int column) const { return sqlite3_column_int64(stmt_.get(), column); }

SyncResult<Connection> Connection::open(const std::filesystem::path& file, int busy_timeout_ms) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(
      file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
      nullptr);
  Connection db(raw, busy_timeout_ms);
  if (rc != SQLITE_OK) {
    // Without a handle SQLite could not even allocate one; its text for the code says why.
    return fail(SyncError::sqlite(raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
  }
  sqlite3_extended_result_codes(raw, 1);
  if (sqlite3_busy_timeout(raw, busy_timeout_ms) != SQLITE_OK) return fail(db.error());
  return db;
}

SyncResult<Connection> Connection::open_pooled(const std::filesystem::path& file, int busy_timeout_ms,
                                               const std::function<SyncStatus(Connection&)>& prepare) {
  if (auto current = identify(file)) {
    if (sqlite3* idle = detail::take_idle(*current)) {
      Connection db(idle, busy_timeout_ms);
      sqlite3_busy_timeout(idle, busy_timeout_ms);
      db.db_.get_deleter().pooled = std::move(current);
      return db;
    }
  }
  auto db = open(file, busy_timeout_ms);
  if (!db) return db.failure();
  if (auto prepared = prepare(*db); !prepared) return prepared.failure();
  // Pooled only once prepared, and under the identity of the file it prepared.
  db->db_.get_deleter().pooled = identify(file);
  return db;
}

SyncStatus Connection::skip_checkpoint_on_close() {
  if (sqlite3_db_config(db_.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr) != SQLITE_OK)
    return fail(error());
  return Unit{};
}

bool Connection::last_failure_was_busy() const { return (sqlite3_errcode(db_.get()) & 0xFF) == SQLITE_BUSY; }

SyncError Connection::error() const { return SyncError::sqlite(sqlite3_errmsg(db_.get())); }

SyncStatus Connection::exec(const char* sql) {
  if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) return fail(error());
  return Unit{};
}

SyncResult<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_.get(), sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return fail(error());
  }
  return Statement(db_.get(), stmt);
}

SyncResult<bool> Connection::overwrite_text(const char* table, const char* column, std::int64_t rowid,
                                            std::size_t size, std::size_t offset, std::string_view current,
                                            std::string_view replacement) {
  sqlite3_blob* raw = nullptr;
  if (sqlite3_blob_open(db_.get(), "main", table, column, rowid, /*flags=*/1, &raw) != SQLITE_OK) {
    sqlite3_blob_close(raw);
    return fail(error());
  }
  const std::unique_ptr<sqlite3_blob, int (*)(sqlite3_blob*)> blob(raw, sqlite3_blob_close);
  const int length = static_cast<int>(current.size());
  const int at = static_cast<int>(offset);
  if (static_cast<std::size_t>(sqlite3_blob_bytes(raw)) != size || offset + current.size() > size)
    return false;
  std::string held(current.size(), '\0');
  if (sqlite3_blob_read(raw, held.data(), length, at) != SQLITE_OK) return fail(error());
  if (held != current) return false;
  if (sqlite3_blob_write(raw, replacement.data(), length, at) != SQLITE_OK) return fail(error());
  return true;
}

SyncResult<std::int64_t> Connection::data_version() {
  auto stmt = prepare("PRAGMA data_version");
  if (!stmt) return stmt.failure();
  auto row = stmt->step();
  if (!row) return row.failure();
  if (!*row) return fail(SyncError::sqlite("PRAGMA data_version returned no row"));
  return stmt->column_int64(0);
}

SyncStatus apply_settings_and_schema(Connection& db, std::span<const char* const> settings,
                                     std::span<const char* const> schema) {
  for (const char* setting : settings) {
    // Switching the journal mode needs the database to itself and is refused at once, without the
    // busy handler, while another connection opening it at the same moment holds it: it is tried
    // again until the busy time-out.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(db.busy_timeout_ms());
    for (;;) {
      SyncStatus done = db.exec(setting);
      if (done) break;
      if (!db.last_failure_was_busy() || std::chrono::steady_clock::now() >= give_up) return done;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  return in_immediate_transaction(db, [&]() -> SyncStatus {
    for (const char* statement : schema) {
      if (auto done = db.exec(statement); !done) return done;
    }
    return Unit{};
  });
}

}  // namespace noteloom::sync::sqlite
