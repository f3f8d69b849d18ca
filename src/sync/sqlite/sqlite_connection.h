// A thin RAII layer over the SQLite C API for the per-vault stores (sync state, document journal).
//
// Every failure becomes SyncError of the Sqlite kind carrying SQLite's own message for the
// connection ("database is locked", "UNIQUE constraint failed: files.path"). Statements are
// prepared per call and always take their inputs as bound parameters; SQL text never comes from
// input.
//
//   auto db = sqlite::Connection::open(file);
//   auto stmt = db->query("SELECT payload FROM document_bundles WHERE path=?1", path);
//   while (auto row = stmt->step(); row && *row) use(stmt->column_text(0));
//   db->run("DELETE FROM document_bundles WHERE path=?1", path);
//
// Threading: a Connection is opened with SQLITE_OPEN_NOMUTEX and must be used by one thread at a
// time; its owner provides that guarantee (a store mutex, or a connection per operation).
//
// Stores that work with a connection per operation open it with open_pooled(): the connection
// goes back to a small pool when it is destroyed outside a transaction, and the next operation on
// the same file takes it instead of opening the file again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "sync/api/sync_error.h"
#include "sync/sqlite/connection_pool.h"

struct sqlite3;
struct sqlite3_stmt;

namespace noteloom::sync::sqlite {

using SyncStatus = Status<SyncError>;

class Statement {
 public:
  Statement(Statement&&) noexcept = default;
  Statement& operator=(Statement&&) noexcept = default;

  // Parameters are numbered from 1. Text is copied by SQLite.
  SyncStatus bind(int index, std::string_view text);
  // Binds `text` without a copy: SQLite reads it in place, so it must outlive every step until the
  // statement is finalized or the parameter bound anew.
  SyncStatus bind_borrowed(int index, std::string_view text);
  SyncStatus bind(int index, std::int64_t value);
  SyncStatus bind_optional(int index, const std::optional<std::string>& text);  // none binds NULL
  // Binds `values` to parameters 1, 2, ... in order: integers, std::optional<std::string> (none
  // binds NULL) or anything that converts to text. Stops at the first failure.
  template <typename... Values>
  SyncStatus bind_all(const Values&... values) {
    return bind_values(Text::kCopied, values...);
  }

  // Advances: true when a row is ready, false when the statement is done.
  SyncResult<bool> step();
  // Steps to the end, ignoring any rows.
  SyncStatus run();
  // Makes the statement ready to run again; bound parameters stay until bound anew.
  SyncStatus reset();

  // REQUIRES: the last step() returned true.
  std::string column_text(int column) const;
  std::optional<std::string> column_optional_text(int column) const;
  std::int64_t column_int64(int column) const;

 private:
  friend class Connection;
  enum class Text { kCopied, kBorrowed };
  template <typename... Values>
  SyncStatus bind_values(Text text, const Values&... values);
  struct Finalizer {
    void operator()(sqlite3_stmt* stmt) const;
  };
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  SyncError error() const;

  sqlite3* db_;
  std::unique_ptr<sqlite3_stmt, Finalizer> stmt_;
};

class Connection {
 public:
  // Opens (creating when missing) `file` read-write with SQLITE_OPEN_URI and SQLITE_OPEN_NOMUTEX,
  // extended result codes on, and the given busy time-out.
  static SyncResult<Connection> open(const std::filesystem::path& file, int busy_timeout_ms);
  // Takes an idle connection to `file` (the same file on disk) that an earlier pooled connection
  // left, or opens one as open() does and runs `prepare` on it (settings, schema); a failing
  // `prepare` fails the open. The connection returns to the pool when destroyed, unless a
  // transaction or a statement is still open on it.
  static SyncResult<Connection> open_pooled(const std::filesystem::path& file, int busy_timeout_ms,
                                            const std::function<Status<SyncError>(Connection&)>& prepare);

  Connection(Connection&&) noexcept = default;
  Connection& operator=(Connection&&) noexcept = default;

  // Runs one or more statements without parameters (pragmas, schema, transaction control).
  SyncStatus exec(const char* sql);
  SyncResult<Statement> prepare(std::string_view sql);
  // Prepares `sql` with `values` bound in order, ready to step.
  template <typename... Values>
  SyncResult<Statement> query(std::string_view sql, const Values&... values);
  // Prepares `sql`, binds `values` in order and steps it to the end.
  template <typename... Values>
  SyncStatus run(std::string_view sql, const Values&... values);

  // Overwrites `current.size()` bytes at `offset` of the text in `column` of row `rowid` of
  // `table` with `replacement`, in place, when the value there is `size` bytes long and holds
  // `current` at that offset; false, with nothing written, when it does not. Only the pages that
  // hold those bytes are written. REQUIRES: replacement.size() == current.size(); `table` and
  // `column` are names of the caller's schema, never input.
  SyncResult<bool> overwrite_text(const char* table, const char* column, std::int64_t rowid, std::size_t size,
                                  std::size_t offset, std::string_view current, std::string_view replacement);

  // SQLite's counter of commits made by other connections since this one last asked
  // ("PRAGMA data_version"): equal answers mean nothing changed in between.
  SyncResult<std::int64_t> data_version();

  // Leaves the write-ahead log for a later commit's automatic checkpoint instead of copying it into
  // the database (and flushing that) when the last connection closes: for stores that open a
  // connection per operation, where every close would otherwise pay for a checkpoint.
  SyncStatus skip_checkpoint_on_close();

  // Keeps the connection out of the pool when it is destroyed: for a connection whose settings may
  // no longer be the ones its pool's prepare step gave it.
  void leave_pool() { db_.get_deleter().pooled.reset(); }

  int busy_timeout_ms() const { return busy_timeout_ms_; }
  // Whether the last failed call failed because another connection held the database.
  bool last_failure_was_busy() const;

 private:
  struct Closer {
    // Set for a pooled connection: where it goes back to.
    std::optional<detail::PooledFile> pooled;
    void operator()(sqlite3* db) const;
  };
  Connection(sqlite3* db, int busy_timeout_ms) : db_(db), busy_timeout_ms_(busy_timeout_ms) {}
  SyncError error() const;

  std::unique_ptr<sqlite3, Closer> db_;
  int busy_timeout_ms_ = 0;
};

template <typename... Values>
SyncStatus Statement::bind_values(Text text, const Values&... values) {
  SyncStatus status = Unit{};
  int index = 0;
  [[maybe_unused]] const auto bind_next = [&](const auto& value) {
    using Value = std::decay_t<decltype(value)>;
    if (!status) return;
    ++index;
    if constexpr (std::is_same_v<Value, std::optional<std::string>>) {
      status = bind_optional(index, value);
    } else if constexpr (std::is_integral_v<Value>) {
      status = bind(index, static_cast<std::int64_t>(value));
    } else if (text == Text::kBorrowed) {
      status = bind_borrowed(index, std::string_view(value));
    } else {
      status = bind(index, std::string_view(value));
    }
  };
  (bind_next(values), ...);
  return status;
}

template <typename... Values>
SyncResult<Statement> Connection::query(std::string_view sql, const Values&... values) {
  auto stmt = prepare(sql);
  if (!stmt) return stmt.failure();
  if (auto bound = stmt->bind_all(values...); !bound) return bound.failure();
  return stmt;
}

template <typename... Values>
SyncStatus Connection::run(std::string_view sql, const Values&... values) {
  auto stmt = prepare(sql);
  if (!stmt) return stmt.failure();
  // The statement ends with this call, before any of `values` can: large texts (whole records) are
  // not copied into SQLite first.
  if (auto bound = stmt->bind_values(Statement::Text::kBorrowed, values...); !bound) return bound.failure();
  return stmt->run();
}

// Runs `body` between "BEGIN IMMEDIATE" and "COMMIT". When the body fails, runs "ROLLBACK"
// (ignoring a failure of the rollback itself) and returns the body's error; a failing COMMIT is
// returned as it is and the caller drops the connection.
template <typename Body>
SyncStatus in_immediate_transaction(Connection& db, Body&& body) {
  if (auto begun = db.exec("BEGIN IMMEDIATE"); !begun) return begun;
  SyncStatus done = body();
  if (!done) {
    (void)db.exec("ROLLBACK");
    return done;
  }
  return db.exec("COMMIT");
}

// Runs `body` in one immediate transaction, as in_immediate_transaction() does, on a connection
// kept at synchronous=FULL, whose commit is not flushed to disk (synchronous=NORMAL for this
// transaction only): for a write that the store can lose to a power cut and still recover from. In
// WAL mode commits reach the log in order, so the next flushed commit flushes this one too; an
// application crash loses nothing. The connection is back at FULL afterwards, or is not pooled again.
template <typename Body>
SyncStatus in_unflushed_transaction(Connection& db, Body&& body) {
  if (auto relaxed = db.exec("PRAGMA synchronous=NORMAL"); !relaxed) return relaxed;
  SyncStatus done = in_immediate_transaction(db, std::forward<Body>(body));
  if (auto restored = db.exec("PRAGMA synchronous=FULL"); !restored) {
    db.leave_pool();
    return restored;
  }
  return done;
}

// Runs the connection `settings` (pragmas, which cannot run inside a transaction; each tried again
// until the busy time-out while another connection holds the database), then the `schema`
// statements in one immediate transaction. Several connections opening a new database at once then
// take turns: run one by one, each schema statement would read the schema and then upgrade to a
// write, which in WAL mode fails at once ("database is locked") when another connection wrote in
// between.
SyncStatus apply_settings_and_schema(Connection& db, std::span<const char* const> settings,
                                     std::span<const char* const> schema);

}  // namespace noteloom::sync::sqlite
