/*
 * Checks that document_bundles::db lends out pooled SQLite connections. A connection goes back
 * when its variable is destroyed, which is why the tests put a use in a block of its own; the next
 * call for the same vault then gets it again. A cache_size set on one connection serves as a mark,
 * since SQLite keeps that setting in the connection and not in the database file. Connections that
 * are unfit for reuse must come back without the mark, and one whose file was replaced without the
 * old rows.
 */
#include "sync/sqlite/connection_pool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <list>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "sync/document_bundles/journal_store.h"
#include "sync/sqlite/sqlite_connection.h"

namespace noteloom::sync::sqlite {
namespace {

namespace fs = std::filesystem;
using noteloom::testing::TempDir;

// The journal databases this process holds open, read from its descriptor table.
std::set<std::string> open_journal_files() {
  std::set<std::string> files;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(entry.path(), ec);
    // Linux adds " (deleted)" to the target of a removed file, so databases of removed folders do
    // not match. The set counts a file once, however many connections hold it.
    if (!ec && target.filename() == "document-bundles.db") files.insert(target.string());
  }
  return files;
}

// The connection's page cache size: a per-connection setting that tells a reused connection from
// a newly opened one.
std::int64_t cache_size(Connection& connection) {
  auto stmt = connection.query("PRAGMA cache_size");
  EXPECT_TRUE(stmt.ok());
  auto row = stmt->step();
  EXPECT_TRUE(row.ok() && *row);
  return stmt->column_int64(0);
}

TEST(ConnectionPool, TheNextOperationTakesTheConnectionTheLastOneGaveBack) {
  TempDir vault("connection-pool");
  {
    auto connection = document_bundles::db(vault.path());
    ASSERT_TRUE(connection.ok());
    // Marks this connection. A negative value is a size in KiB, and the odd number is unlikely to
    // be a default.
    ASSERT_TRUE(connection->exec("PRAGMA cache_size=-1234").ok());
    ASSERT_TRUE(
        connection->run("INSERT INTO document_bundles(path,actor,payload) VALUES(?,?,?)", "a.md", "u", "{}")
            .ok());
  }
  auto connection = document_bundles::db(vault.path());
  ASSERT_TRUE(connection.ok());
  EXPECT_EQ(cache_size(*connection), -1234);
  auto payload = document_bundles::read_payload(*connection, "a.md");
  ASSERT_TRUE(payload.ok());
  EXPECT_EQ(payload->value_or(""), "{}");
}

// Two leftovers bar a connection from reuse: an open transaction, which would hold the write lock,
// and a statement that outlives the handle.
TEST(ConnectionPool, AConnectionLeftInATransactionOrWithAStatementIsClosedNotReused) {
  TempDir vault("connection-pool");
  {
    auto connection = document_bundles::db(vault.path());
    ASSERT_TRUE(connection.ok());
    ASSERT_TRUE(connection->exec("PRAGMA cache_size=-1234").ok());
    ASSERT_TRUE(connection->exec("BEGIN IMMEDIATE").ok());
  }
  {
    auto connection = document_bundles::db(vault.path());
    ASSERT_TRUE(connection.ok());
    EXPECT_NE(cache_size(*connection), -1234);
    // The abandoned transaction is gone with its connection: this one can write.
    EXPECT_TRUE(connection->exec("BEGIN IMMEDIATE; COMMIT;").ok());
  }
  // Declared outside the block so that the statement is still alive when the connection is given
  // up.
  std::optional<Statement> left;
  {
    auto connection = document_bundles::db(vault.path());
    ASSERT_TRUE(connection.ok());
    ASSERT_TRUE(connection->exec("PRAGMA cache_size=-4321").ok());
    auto stmt = connection->prepare("SELECT 1");
    ASSERT_TRUE(stmt.ok());
    left.emplace(std::move(*stmt));
  }
  // Finishing the statement afterwards does not bring the connection back into the pool, as the
  // last check shows.
  left.reset();
  auto connection = document_bundles::db(vault.path());
  ASSERT_TRUE(connection.ok());
  EXPECT_NE(cache_size(*connection), -4321);
}

std::int64_t synchronous(Connection& connection) {
  auto stmt = connection.query("PRAGMA synchronous");
  EXPECT_TRUE(stmt.ok());
  auto row = stmt->step();
  EXPECT_TRUE(row.ok() && *row);
  return stmt->column_int64(0);
}

// The numbers SQLite reports for synchronous NORMAL and FULL.
constexpr std::int64_t kNormal = 1;
constexpr std::int64_t kFull = 2;

// in_unflushed_transaction lowers the setting around the body and puts it back on success and on
// failure. A pooled connection that kept NORMAL would pass the weaker setting on to its next user.
TEST(ConnectionPool, AnUnflushedTransactionRelaxesOnlyItsOwnCommit) {
  TempDir vault("connection-pool");
  {
    auto connection = document_bundles::db(vault.path());
    ASSERT_TRUE(connection.ok());
    ASSERT_TRUE(connection->exec("PRAGMA cache_size=-1234").ok());
    ASSERT_EQ(synchronous(*connection), kFull);
    std::int64_t inside = 0;
    auto committed = in_unflushed_transaction(*connection, [&]() -> SyncStatus {
      inside = synchronous(*connection);
      return connection->run("INSERT INTO document_bundles(path,actor,payload) VALUES(?,?,?)", "a.md", "u",
                             "{}");
    });
    ASSERT_TRUE(committed.ok()) << committed.error().display_text();
    EXPECT_EQ(inside, kNormal);
    EXPECT_EQ(synchronous(*connection), kFull);

    auto refused = in_unflushed_transaction(*connection, [&]() -> SyncStatus {
      (void)connection->run("INSERT INTO document_bundles(path,actor,payload) VALUES(?,?,?)", "b.md", "u",
                            "{}");
      // The insert before this has already run, so its absence later shows that a failing body is
      // rolled back.
      return fail(SyncError::other("The body failed."));
    });
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(synchronous(*connection), kFull);
  }
  // The pooled connection comes back flushing every commit, with the first write kept and the
  // failed one rolled back.
  auto connection = document_bundles::db(vault.path());
  ASSERT_TRUE(connection.ok());
  EXPECT_EQ(cache_size(*connection), -1234);
  EXPECT_EQ(synchronous(*connection), kFull);
  EXPECT_EQ(document_bundles::read_payload(*connection, "a.md")->value_or(""), "{}");
  EXPECT_FALSE(document_bundles::read_payload(*connection, "b.md")->has_value());
}

TEST(ConnectionPool, AConnectionThatLeftThePoolIsNotReused) {
  TempDir vault("connection-pool");
  {
    auto connection = document_bundles::db(vault.path());
    ASSERT_TRUE(connection.ok());
    ASSERT_TRUE(connection->exec("PRAGMA cache_size=-1234").ok());
    // From here on, the end of the block no longer hands this connection to the next caller.
    connection->leave_pool();
  }
  auto connection = document_bundles::db(vault.path());
  ASSERT_TRUE(connection.ok());
  EXPECT_NE(cache_size(*connection), -1234);
}

TEST(ConnectionPool, ADatabaseReplacedOnDiskIsOpenedAnew) {
  TempDir vault("connection-pool");
  {
    auto connection = document_bundles::db(vault.path());
    ASSERT_TRUE(connection.ok());
    ASSERT_TRUE(
        connection->run("INSERT INTO document_bundles(path,actor,payload) VALUES(?,?,?)", "old.md", "u", "{}")
            .ok());
  }
  // On Linux an open connection would go on using the removed file, so a pool that looked only at
  // the path would write rows that nobody can find again.
  fs::remove_all(vault.path() / ".noteloom");
  {
    auto connection = document_bundles::db(vault.path());
    ASSERT_TRUE(connection.ok());
    auto old = document_bundles::read_payload(*connection, "old.md");
    ASSERT_TRUE(old.ok());
    EXPECT_FALSE(old->has_value());
    ASSERT_TRUE(
        connection->run("INSERT INTO document_bundles(path,actor,payload) VALUES(?,?,?)", "new.md", "u", "{}")
            .ok());
  }
  // The row landed in the file that is on disk now, not in the deleted one.
  auto fresh = Connection::open(vault.path() / ".noteloom" / "document-bundles.db", 1000);
  ASSERT_TRUE(fresh.ok());
  auto payload = document_bundles::read_payload(*fresh, "new.md");
  ASSERT_TRUE(payload.ok());
  EXPECT_TRUE(payload->has_value());
}

TEST(ConnectionPool, ConnectionsInUseAtOnceAreSeparateAndAllGoBack) {
  TempDir vault("connection-pool");
  {
    auto first = document_bundles::db(vault.path());
    auto second = document_bundles::db(vault.path());
    ASSERT_TRUE(first.ok() && second.ok());
    ASSERT_TRUE(first->exec("BEGIN IMMEDIATE").ok());
    // A second writer waits for the first, so it is another connection.
    ASSERT_TRUE(second->exec("PRAGMA busy_timeout=0").ok());
    EXPECT_FALSE(second->exec("BEGIN IMMEDIATE").ok());
    ASSERT_TRUE(first->exec("COMMIT").ok());
  }
  auto a = document_bundles::db(vault.path());
  auto b = document_bundles::db(vault.path());
  ASSERT_TRUE(a.ok() && b.ok());
  // Fails if either connection still carried an open transaction: a nested BEGIN is an error, and
  // a write lock held by b would block a.
  EXPECT_TRUE(a->exec("BEGIN IMMEDIATE; COMMIT;").ok());
}

TEST(ConnectionPool, OperationsOnManyThreadsShareThePoolAndLoseNoWrite) {
  TempDir vault("connection-pool");
  // 8 threads times 40 writes is 320 rows. A path joins thread and index, such as "3-17.md", so no
  // two inserts share one.
  constexpr int kThreads = 8;
  constexpr int kWrites = 40;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kWrites; ++i) {
        auto connection = document_bundles::db(vault.path());
        ASSERT_TRUE(connection.ok());
        const std::string path = std::to_string(t) + "-" + std::to_string(i) + ".md";
        ASSERT_TRUE(in_immediate_transaction(*connection, [&] {
                      return connection->run("INSERT INTO document_bundles(path,actor,payload) VALUES(?,?,?)",
                                             path, "u", "{}");
                    }).ok());
      }
    });
  }
  for (auto& thread : threads) thread.join();
  auto connection = document_bundles::db(vault.path());
  ASSERT_TRUE(connection.ok());
  auto count = connection->query("SELECT count(*) FROM document_bundles");
  ASSERT_TRUE(count.ok());
  auto row = count->step();
  ASSERT_TRUE(row.ok() && *row);
  EXPECT_EQ(count->column_int64(0), kThreads * kWrites);
}

TEST(ConnectionPool, KeepsTheDatabasesLastUsedAndNoMore) {
  std::list<TempDir> vaults;
  // Three files more than the pool holds, so the oldest must be closed. This also pushes out
  // databases left by earlier tests.
  for (std::size_t i = 0; i < detail::kPooledFiles + 3; ++i) {
    vaults.emplace_back("connection-pool");
    // The returned connection is a temporary, so it goes back at the end of this statement.
    ASSERT_TRUE(document_bundles::db(vaults.back().path()).ok());
  }
  const auto open = open_journal_files();
  EXPECT_EQ(open.size(), detail::kPooledFiles);
  // Descriptor links hold resolved paths, so a temporary folder reached through a link must be
  // resolved as well.
  const std::string last = fs::canonical(vaults.back().path() / ".noteloom" / "document-bundles.db");
  EXPECT_TRUE(open.contains(last));
}

}  // namespace
}  // namespace noteloom::sync::sqlite
