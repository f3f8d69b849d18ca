// Shared helpers of the journal tests: records to store, the store's own reads and writes of them,
// and raw rows written behind the store's back.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sync/document_bundles/document_bundle.h"
#include "sync/document_bundles/journal_store.h"

namespace noteloom::sync::document_bundles::testing_support {

inline DocumentBundle bundle(const std::string& path, const std::string& actor = "u1",
                             const std::string& status = "clean") {
  DocumentBundle b;
  b.actor_id = actor;
  b.owner_id = actor;
  b.document_id = "0b8f6c1e-2f3a-4a5b-9c7d-112233445566";
  b.path = path;
  b.revision = Json{{"id", "r1"}, {"content", "# T"}, {"metadata", Json::object()}};
  b.version = 1;
  b.disk_hash = std::string(64, 'a');
  b.status = status;
  return b;
}

// Writes `record` into the vault's journal under the store's write lock.
inline void store_record(const std::filesystem::path& vault, const DocumentBundle& record) {
  WriteLockGuard lock;
  auto connection = db(vault);
  ASSERT_TRUE(connection.ok());
  ASSERT_TRUE(persist(*connection, record).ok());
}

// The vault's record at `path` as the journal holds it; none when there is none. A journal that
// cannot be opened or read fails the test.
inline std::optional<DocumentBundle> stored_record(const std::filesystem::path& vault,
                                                   const std::string& path) {
  WriteLockGuard lock;
  auto connection = db(vault);
  EXPECT_TRUE(connection.ok());
  if (!connection) return std::nullopt;
  auto record = read_row(*connection, path);
  EXPECT_TRUE(record.ok()) << record.error().display_text();
  return record.ok() ? *record : std::nullopt;
}

// Runs `sql` with text parameters on the vault's journal database (which must exist).
inline void raw_exec(const std::filesystem::path& vault, const std::string& sql,
                     const std::vector<std::string>& params = {}) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((vault / ".noteloom/document-bundles.db").c_str(), &db), SQLITE_OK);
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  for (std::size_t i = 0; i < params.size(); ++i) {
    sqlite3_bind_text(stmt, static_cast<int>(i + 1), params[i].c_str(), -1, SQLITE_TRANSIENT);
  }
  EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE) << sqlite3_errmsg(db);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

inline long long raw_count(const std::filesystem::path& vault, const std::string& sql) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open((vault / ".noteloom/document-bundles.db").c_str(), &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
  long long n = -1;
  if (sqlite3_step(stmt) == SQLITE_ROW) n = sqlite3_column_int64(stmt, 0);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return n;
}

}  // namespace noteloom::sync::document_bundles::testing_support
