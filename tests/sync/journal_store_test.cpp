/*
 * Exercises the journal store against a real SQLite database in a temporary vault: current
 * records, history, transactions, path resolution, recovery files and error notes. Records are
 * written through the store's own functions, while the raw helpers open a second connection to the
 * same file to count rows or plant damaged ones. Because of that second connection, a raw count
 * sees only committed work. The raw helpers create no tables, so a store call that opens the
 * database has to come first.
 */
#include "sync/document_bundles/journal_store.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "journal_test_support.h"
#include "support/temp_dir.h"

namespace noteloom::sync::document_bundles {
namespace {

namespace fs = std::filesystem;
using noteloom::testing::TempDir;
using testing_support::bundle;
using testing_support::raw_count;
using testing_support::raw_exec;

// GoogleTest builds a new fixture object for each test, so every test starts with its own vault
// folder and no journal from an earlier one.
class JournalStoreTest : public ::testing::Test {
 protected:
  // Uses EXPECT because GoogleTest's fatal ASSERT macros only work in functions that return void.
  sqlite::Connection open() {
    auto connection = db(vault_.path());
    EXPECT_TRUE(connection.ok());
    return std::move(*connection);
  }
  // Opens and drops its own connection on each call, so a later read shows what reached the file.
  // A failed ASSERT here leaves only this helper; the calling test carries on.
  void store(const DocumentBundle& b) {
    auto connection = open();
    ASSERT_TRUE(persist(connection, b).ok());
  }
  // Keeps the order in which the store lists the records, so comparing the whole vector also
  // checks the ordering.
  std::vector<std::string> listed_paths() {
    auto records = list(vault_.path());
    EXPECT_TRUE(records.ok());
    std::vector<std::string> out;
    if (records) {
      for (const auto& r : *records) out.push_back(r.path);
    }
    return out;
  }

  TempDir vault_{"journal"};
};

TEST_F(JournalStoreTest, DbCreatesFolderDatabaseAndFourTablesOnce) {
  ASSERT_FALSE(fs::exists(vault_ / ".noteloom"));
  { auto connection = open(); }
  EXPECT_TRUE(fs::exists(vault_ / ".noteloom/document-bundles.db"));
  EXPECT_EQ(raw_count(vault_.path(),
                      "SELECT count(*) FROM sqlite_master WHERE type='table' AND name IN "
                      "('document_bundles','document_bundle_history','document_import_intents',"
                      "'document_import_receipts')"),
            4);
  // The second open runs the setup again on a filled database; the row must survive it.
  store(bundle("a.md"));
  { auto again = open(); }
  EXPECT_EQ(listed_paths(), std::vector<std::string>{"a.md"});
}

TEST_F(JournalStoreTest, ReadRowMissingAndUnreadable) {
  // Opening first creates the table that the raw insert below needs.
  auto connection = open();
  auto none = read_row(connection, "nothing.md");
  ASSERT_TRUE(none.ok());
  // A missing row is a successful result holding an empty optional, not an error.
  EXPECT_FALSE(*none);
  // This payload is well-formed JSON, so the decode error must come from its content and not from
  // broken syntax.
  raw_exec(
      vault_.path(), "INSERT INTO document_bundles(path,actor,payload) VALUES(?,?,?)",
      {"bad.md", "u1",
       R"({"actorId":"u1","ownerId":"u1","documentId":"d","path":"bad.md","revision":null,"version":1,"diskHash":"h"})"});
  auto bad = read_row(connection, "bad.md");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().kind(), SyncErrorKind::kDecode);
}

TEST_F(JournalStoreTest, PersistReplacesPayloadAndActorInPlace) {
  store(bundle("first.md"));
  store(bundle("second.md"));
  DocumentBundle changed = bundle("first.md", "u2", "pending");
  changed.version = 7;
  store(changed);
  // Still two entries with first.md in front: storing a known path again neither adds a row nor
  // moves it in the list.
  EXPECT_EQ(listed_paths(), (std::vector<std::string>{"first.md", "second.md"}));
  auto connection = open();
  EXPECT_EQ(**read_row(connection, "first.md"), changed);
  // The actor also has its own column beside the payload, so it is checked with raw SQL. An update
  // that touched only the payload would be caught here.
  EXPECT_EQ(
      raw_count(vault_.path(), "SELECT count(*) FROM document_bundles WHERE path='first.md' AND actor='u2'"),
      1);
}

TEST_F(JournalStoreTest, CachedChecksTheAccountAndCreatesTheDatabase) {
  auto none = cached(vault_.path(), "u1", "a.md");
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(*none);
  EXPECT_TRUE(fs::exists(vault_ / ".noteloom/document-bundles.db"));
  store(bundle("a.md", "u1"));
  auto mine = cached(vault_.path(), "u1", "a.md");
  ASSERT_TRUE(mine.ok());
  EXPECT_EQ(**mine, bundle("a.md", "u1"));
  // The same path asked for by another account must give an error, not the empty result that a
  // missing record gives.
  auto foreign = cached(vault_.path(), "u2", "a.md");
  ASSERT_FALSE(foreign.ok());
  EXPECT_EQ(foreign.error().display_text(),
            "authentication failed: This document journal belongs to another signed-in account.");
  // The lock is released on every way out.
  EXPECT_TRUE(WRITE_LOCK.try_lock());
  // The successful try_lock above took the lock, so it has to be given back before other code in
  // this process waits for it.
  WRITE_LOCK.unlock();
}

TEST_F(JournalStoreTest, HistoryKeepsTheHundredNewestRowsPerPath) {
  auto connection = open();
  // This row goes in first and so has the lowest id. A cut-back that counted rows across all paths
  // would delete it.
  DocumentBundle other = bundle("other.md");
  ASSERT_TRUE(
      sqlite::in_immediate_transaction(connection, [&] { return append_history(connection, other); }).ok());
  // 101 appends are one more than the limit: version 1 is dropped and versions 2 to 101 remain.
  for (int i = 1; i <= 101; ++i) {
    DocumentBundle b = bundle("a.md");
    b.version = i;
    ASSERT_TRUE(
        sqlite::in_immediate_transaction(connection, [&] { return append_history(connection, b); }).ok());
  }
  EXPECT_EQ(raw_count(vault_.path(), "SELECT count(*) FROM document_bundle_history WHERE path='a.md'"), 100);
  EXPECT_EQ(raw_count(vault_.path(), "SELECT count(*) FROM document_bundle_history WHERE path='other.md'"),
            1);
  // The oldest (version 1) went; the newest is the stored record.
  EXPECT_EQ(raw_count(vault_.path(),
                      "SELECT count(*) FROM document_bundle_history WHERE path='a.md' AND "
                      "payload LIKE '%\"version\":1,%'"),
            0);
  // Nothing in this test calls persist, so the current record found here was written by
  // append_history along with the history row.
  EXPECT_EQ((*read_row(connection, "a.md"))->version, 101);
}

// The plan SQLite picks for the history cut-back, one detail line per step.
std::vector<std::string> cut_back_plan(sqlite::Connection& connection) {
  // The statement is spelled out here, so it must be kept in step with the cut-back the store
  // runs. EXPLAIN QUERY PLAN only describes the DELETE and removes nothing.
  auto plan = connection.query(
      "EXPLAIN QUERY PLAN DELETE FROM document_bundle_history WHERE path=? AND id NOT IN (SELECT id FROM "
      "document_bundle_history WHERE path=? ORDER BY id DESC LIMIT 100)",
      "a.md", "a.md");
  EXPECT_TRUE(plan.ok());
  std::vector<std::string> details;
  while (auto row = plan->step()) {
    // The loop condition tests whether the step succeeded; the inner value turns false once the
    // rows are used up. Column 3 holds the readable detail text.
    if (!*row) break;
    details.push_back(plan->column_text(3));
  }
  return details;
}

TEST_F(JournalStoreTest, TheHistoryCutBackReadsOnlyItsOwnPathsRowsAlsoInAnOlderDatabase) {
  // A database made before the path index existed: the tables only.
  fs::create_directories(vault_ / ".noteloom");
  {
    auto old = sqlite::Connection::open(vault_ / ".noteloom/document-bundles.db", 1000);
    ASSERT_TRUE(old.ok());
    ASSERT_TRUE(old->exec("PRAGMA journal_mode=WAL;"
                          "CREATE TABLE document_bundle_history(id INTEGER PRIMARY KEY AUTOINCREMENT,"
                          "path TEXT NOT NULL,payload TEXT NOT NULL);"
                          "INSERT INTO document_bundle_history(path,payload) VALUES('a.md','{}');")
                    .ok());
  }
  // Opening through the store must add the index to the table that already exists.
  auto connection = open();
  const auto plan = cut_back_plan(connection);
  // An empty plan would let the loop below pass without checking anything.
  ASSERT_FALSE(plan.empty());
  for (const std::string& step : plan) {
    // SQLite writes SCAN when it walks a whole table or index, and SEARCH when it goes straight to
    // the matching rows.
    EXPECT_EQ(step.find("SCAN document_bundle_history"), std::string::npos) << step;
  }
  EXPECT_EQ(raw_count(vault_.path(), "SELECT count(*) FROM document_bundle_history"), 1);
}

TEST_F(JournalStoreTest, FailedTransactionRollsBackTheHistoryRow) {
  auto connection = open();
  auto done = sqlite::in_immediate_transaction(connection, [&]() -> sqlite::SyncStatus {
    // The append succeeds and only then does the body return an error, so there is real work to
    // roll back.
    if (auto appended = append_history(connection, bundle("a.md")); !appended) return appended;
    return fail(SyncError::other("The staged save was refused."));
  });
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(raw_count(vault_.path(), "SELECT count(*) FROM document_bundle_history"), 0);
  // The current record must vanish together with the history row, since both belong to the same
  // transaction.
  EXPECT_FALSE(*read_row(connection, "a.md"));
}

TEST_F(JournalStoreTest, OneUnreadablePayloadFailsTheWholeList) {
  for (int i = 0; i < 5; ++i) store(bundle("p" + std::to_string(i) + ".md"));
  // Cuts the JSON off in one of five rows. The list must report the error instead of returning the
  // four good records.
  raw_exec(vault_.path(), "UPDATE document_bundles SET payload='{\"actorId\":' WHERE path='p3.md'");
  auto records = list(vault_.path());
  ASSERT_FALSE(records.ok());
  EXPECT_EQ(records.error().kind(), SyncErrorKind::kDecode);
}

TEST_F(JournalStoreTest, SafePathTable) {
  fs::create_directories(vault_ / "notes/inner");
  fs::create_directories(vault_ / "outside");
  TempDir elsewhere{"elsewhere"};
  fs::create_directory_symlink(elsewhere.path(), vault_ / "away");
  fs::create_directory_symlink(vault_ / "notes", vault_ / "alias");
  { std::ofstream(vault_ / "notes/real.md") << "x"; }
  fs::create_symlink(vault_ / "notes/real.md", vault_ / "notes/link.md");
  // Accepted paths come back under the canonical root, which can differ from the vault path when
  // the temporary folder is itself reached through a link.
  const fs::path canonical = fs::canonical(vault_.path());

  enum Outcome { kAccept, kInvalid, kIo };
  struct Case {
    std::string path;
    Outcome outcome;
  };
  const Case cases[] = {
      {"", kInvalid},
      {"/notes/a.md", kInvalid},
      {"notes\\a.md", kInvalid},
      {"notes//a.md", kInvalid},
      {"notes/", kInvalid},
      {"notes/a.md/", kInvalid},
      {"./a.md", kInvalid},
      {"notes/../a.md", kInvalid},
      {"..", kInvalid},
      {"notes/a.txt", kInvalid},
      {"notes/a.MD", kInvalid},
      {"notes/a.md.bak", kInvalid},
      {"notes/a.md", kAccept},
      {"notes/inner/b.md", kAccept},
      {".md", kAccept},
      {"top.md", kAccept},
      {"missing/a.md", kIo},
      {"away/a.md", kInvalid},
      {"alias/a.md", kAccept},
      {"notes/link.md", kInvalid},
      {"notes/real.md", kAccept},
  };
  for (const auto& c : cases) {
    auto resolved = safe_path(vault_.path(), c.path);
    switch (c.outcome) {
      case kAccept:
        ASSERT_TRUE(resolved.ok()) << c.path << ": " << resolved.error().display_text();
        // For alias/a.md the result still contains alias: the folder link is checked but not
        // replaced by its target.
        EXPECT_EQ(*resolved, canonical / c.path) << c.path;
        break;
      case kInvalid:
        ASSERT_FALSE(resolved.ok()) << c.path;
        EXPECT_EQ(resolved.error().kind(), SyncErrorKind::kInvalidPath) << c.path;
        EXPECT_EQ(resolved.error().text(), c.path);
        break;
      case kIo:
        ASSERT_FALSE(resolved.ok()) << c.path;
        EXPECT_EQ(resolved.error().kind(), SyncErrorKind::kIo) << c.path;
        break;
    }
  }
}

TEST_F(JournalStoreTest, SafePathRefusesASiblingOfTheVaultWithTheSamePrefix) {
  // vault "v" and sibling "v-old": a link inside the vault to the sibling must count as outside.
  TempDir root{"prefix"};
  fs::create_directories(root / "v");
  fs::create_directories(root / "v-old");
  // As plain text the target's path begins with the vault's path, so a string prefix test would
  // accept it; the comparison has to go by whole path components.
  fs::create_directory_symlink(root / "v-old", root / "v/sib");
  auto resolved = safe_path(root / "v", "sib/a.md");
  ASSERT_FALSE(resolved.ok());
  EXPECT_EQ(resolved.error().kind(), SyncErrorKind::kInvalidPath);
}

TEST_F(JournalStoreTest, RecoveryDir) {
  auto folder = recovery_dir(vault_.path());
  ASSERT_TRUE(folder.ok());
  EXPECT_EQ(*folder, fs::canonical(vault_.path()) / ".noteloom/document-recovery");
  EXPECT_TRUE(fs::is_directory(*folder));
}

TEST_F(JournalStoreTest, RecoveryDirRefusesASymbolicLinkWhereverItPoints) {
  TempDir outside{"outside"};
  fs::create_directories(vault_ / ".noteloom/inside");
  // The dangling target matters because an existence check that follows links would report the
  // folder as missing.
  for (const fs::path& target : {outside.path(), vault_ / ".noteloom/inside", vault_ / "dangling"}) {
    // Removes the link from the previous round, not its target. In the first round there is
    // nothing to remove, which is not an error.
    fs::remove(vault_ / ".noteloom/document-recovery");
    fs::create_directory_symlink(target, vault_ / ".noteloom/document-recovery");
    auto folder = recovery_dir(vault_.path());
    ASSERT_FALSE(folder.ok()) << target;
    EXPECT_EQ(folder.error().display_text(), "invalid path: document-recovery") << target;
  }
}

TEST_F(JournalStoreTest, RecoveryFilesAreNeverReplaced) {
  auto folder = recovery_dir(vault_.path());
  ASSERT_TRUE(folder.ok());
  const std::string text = R"({"bundle":null})";
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  ASSERT_TRUE(write_recovery_file(*folder, "doc-key.json", bytes).ok());
  std::ifstream in(*folder / "doc-key.json");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
  const std::string other = "{}";
  // Same name, different content: the write must fail with "File exists" and leave the first
  // file's bytes as they were.
  auto again = write_recovery_file(
      *folder, "doc-key.json", std::span(reinterpret_cast<const std::uint8_t*>(other.data()), other.size()));
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().display_text(), "io error: File exists (os error 17)");
  std::ifstream kept(*folder / "doc-key.json");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), text);
}

TEST_F(JournalStoreTest, NoteError) {
  // Noting an error for a path without a record succeeds and must not create one.
  ASSERT_TRUE(note_error(vault_.path(), "none.md", "io error: x", std::nullopt, true).ok());
  EXPECT_TRUE(listed_paths().empty());

  DocumentBundle b = bundle("a.md", "u1", "pending");
  b.pending = PendingBundle{2, "text", Json::object(), "key"};
  b.version = 2;
  b.remote = Json{{"id", "old"}};
  store(b);
  // With false as the last argument the status stays pending, and passing no remote value keeps
  // the stored one.
  ASSERT_TRUE(note_error(vault_.path(), "a.md", "http error: timed out", std::nullopt, false).ok());
  auto connection = open();
  auto kept = **read_row(connection, "a.md");
  EXPECT_EQ(kept.status, "pending");
  EXPECT_EQ(kept.error, std::optional<std::string>("http error: timed out"));
  EXPECT_EQ(kept.remote, (Json{{"id", "old"}}));

  // With true the status becomes conflict and the given remote replaces the old one, while the
  // pending edit and the version stay untouched.
  ASSERT_TRUE(note_error(vault_.path(), "a.md", "conflict", Json{{"id", "new"}}, true).ok());
  auto conflicted = **read_row(connection, "a.md");
  EXPECT_EQ(conflicted.status, "conflict");
  EXPECT_EQ(conflicted.pending, b.pending);
  EXPECT_EQ(conflicted.version, 2);
  EXPECT_EQ(conflicted.remote, (Json{{"id", "new"}}));
}

}  // namespace
}  // namespace noteloom::sync::document_bundles
