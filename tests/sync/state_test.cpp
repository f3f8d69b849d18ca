/*
 * Checks the sync state store against a real SQLite database in a temporary vault: the cursor, the
 * per-file hash records, the pending folder moves and their owner. Tests open a store through the
 * fixture, write with one method and read back with another. Some reach the same database through
 * a second store or a plain sqlite3 handle, which shows that state lives in the file and not in
 * one object. A folder move is begun, has its phase updated and is then finished; while pending it
 * restricts new moves and owner changes. The last test covers the SHA-256 helper alone.
 */
#include "sync/state/sync_state.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace noteloom::sync {
namespace {

using testing::TempDir;

class SyncStateTest : public ::testing::Test {
 protected:
  // Returns null after recording the failure, because ASSERT macros only work in functions
  // returning void. Tests that want to stop cleanly check the pointer with ASSERT_TRUE.
  std::shared_ptr<SyncState> open() {
    auto state = SyncState::open(vault_.path());
    EXPECT_TRUE(state.ok()) << (state ? "" : state.error().display_text());
    return state ? *state : nullptr;
  }

  // Writes a raw cursor value, as another version of the store or a damaged file might have left it.
  void store_raw_cursor(const std::string& value) {
    // This second connection works beside an open store. The statement below creates no table, so
    // a store must have been opened on the vault first to provide meta.
    sqlite3* db = nullptr;
    // A failed ASSERT here leaves only this helper; the calling test carries on.
    ASSERT_EQ(sqlite3_open((vault_.path() / ".noteloom/sync.db").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO meta(key,value) VALUES('cursor',?1)", -1, &stmt, nullptr);
    // SQLITE_TRANSIENT makes SQLite take its own copy of the text, and the length -1 means it is
    // read up to the terminating NUL.
    sqlite3_bind_text(stmt, 1, value.c_str(), -1, SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
  }

  // Sorts by bytes so that expectations do not depend on row order: "a" comes before "a.md", which
  // comes before "ab/x.md".
  std::vector<std::string> sorted_paths(SyncState& state) {
    auto paths = state.all_paths();
    EXPECT_TRUE(paths.ok());
    std::vector<std::string> out = paths ? *paths : std::vector<std::string>{};
    std::sort(out.begin(), out.end());
    return out;
  }

  // GoogleTest builds a new fixture for each test, so no rows carry over. The stores are locals of
  // the test body and are released before this member is destroyed.
  TempDir vault_{"state"};
};

TEST_F(SyncStateTest, NewVaultStartsEmptyAndReopeningKeepsRows) {
  auto state = open();
  ASSERT_TRUE(state);
  EXPECT_TRUE(std::filesystem::exists(vault_ / ".noteloom/sync.db"));
  EXPECT_EQ(*state->get_cursor(), 0);
  EXPECT_EQ(*state->folder_owner(), std::nullopt);
  EXPECT_TRUE(state->all_paths()->empty());

  ASSERT_TRUE(state->upsert({"a.md", "h1", "h2", 3, 4}).ok());
  ASSERT_TRUE(state->set_cursor(9).ok());
  // The handle is dropped before the second open, so the checks below compare what a later opening
  // reads with what was written.
  state.reset();
  auto again = open();
  EXPECT_EQ(*again->get_cursor(), 9);
  EXPECT_EQ(*again->get("a.md"), (FileRecord{"a.md", "h1", "h2", 3, 4}));
}

TEST_F(SyncStateTest, OpeningCreatesMissingVaultFolders) {
  auto state = SyncState::open(vault_ / "deep/er/vault");
  ASSERT_TRUE(state.ok());
  EXPECT_TRUE(std::filesystem::exists(vault_ / "deep/er/vault/.noteloom/sync.db"));
}

TEST_F(SyncStateTest, OpeningWhereTheHiddenFolderIsAFileFailsWithIo) {
  std::filesystem::create_directories(vault_ / "v");
  { std::ofstream(vault_ / "v/.noteloom") << "x"; }
  // The stream above is a temporary that closes at the end of its statement, so .noteloom is
  // already a regular file and no folder can be made in its place. That must surface as an I/O
  // error, not as an SQLite one.
  auto state = SyncState::open(vault_ / "v");
  ASSERT_FALSE(state.ok());
  EXPECT_EQ(state.error().kind(), SyncErrorKind::kIo);
}

TEST_F(SyncStateTest, SeveralFirstOpensAtOnceAllSucceed) {
  // Each round opens a new store from several threads at once, as concurrent resumes do.
  for (int round = 0; round < 20; ++round) {
    // A new folder per round makes the six threads compete over first-time creation; with a reused
    // one, only the first round would test that.
    const auto vault = vault_ / ("v" + std::to_string(round));
    // One slot per thread, sized before the threads start and not resized, so the writes need no
    // lock. An empty slot means that the open succeeded.
    std::vector<std::string> failures(6);
    {
      // The jthread destructors join at the end of this inner block, so the slots are read only
      // after the writers are done.
      std::vector<std::jthread> openers;
      for (std::size_t i = 0; i < failures.size(); ++i) {
        // The index is copied because the loop changes it while threads run; the rest is captured
        // by reference and outlives the block.
        openers.emplace_back([&, i] {
          auto state = SyncState::open(vault);
          if (!state) failures[i] = state.error().display_text();
        });
      }
    }
    for (const std::string& failure : failures) ASSERT_EQ(failure, "") << "round " << round;
  }
}

TEST_F(SyncStateTest, UsesWalJournal) {
  auto state = open();
  ASSERT_TRUE(state);
  // WAL mode is recorded in the database file itself, so an unrelated connection reports it too.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((vault_.path() / ".noteloom/sync.db").c_str(), &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &stmt, nullptr);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  // The text belongs to the statement, so it has to be compared before the finalize below.
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "wal");
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

TEST_F(SyncStateTest, CursorTextParsing) {
  auto state = open();
  ASSERT_TRUE(state);
  ASSERT_TRUE(state->set_cursor(-5).ok());
  EXPECT_EQ(*state->get_cursor(), -5);
  ASSERT_TRUE(state->set_cursor(INT64_MAX).ok());
  EXPECT_EQ(*state->get_cursor(), INT64_MAX);

  struct Case {
    std::string stored;
    std::int64_t read;
  };
  // The whole text must be a number: at most one sign, then digits to the end, within the int64
  // range. Anything else reads as 0 without an error, so "7 " gives 0 while "007" gives 7.
  // 9223372036854775807 is kept, and one more overflows to 0.
  const Case cases[] = {
      {"12x", 0},
      {" 7", 0},
      {"7 ", 0},
      {"+7", 7},
      {"-7", -7},
      {"", 0},
      {"+", 0},
      {"+-7", 0},
      {"++7", 0},
      {"0x10", 0},
      {"1e3", 0},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", 0},
      {"-9223372036854775808", INT64_MIN},
      {"007", 7},
  };
  for (const auto& c : cases) {
    store_raw_cursor(c.stored);
    // The store stays open while the row changes underneath it, so a cursor cached in memory would
    // fail here.
    EXPECT_EQ(*state->get_cursor(), c.read) << "stored \"" << c.stored << "\"";
  }
}

TEST_F(SyncStateTest, UpsertTwiceKeepsOneRowWithTheSecondValues) {
  auto state = open();
  ASSERT_TRUE(state->upsert({"n/a.md", "l1", "r1", 1, 10}).ok());
  ASSERT_TRUE(state->upsert({"n/a.md", "l2", "r2", 2, 20}).ok());
  EXPECT_EQ(*state->all_paths(), std::vector<std::string>{"n/a.md"});
  EXPECT_EQ(*state->get("n/a.md"), (FileRecord{"n/a.md", "l2", "r2", 2, 20}));
  // A missing record is a successful result holding nullopt, not an error.
  EXPECT_EQ(*state->get("missing.md"), std::nullopt);
  ASSERT_TRUE(state->remove("n/a.md").ok());
  ASSERT_TRUE(state->remove("n/a.md").ok());  // no row: no error
  EXPECT_EQ(*state->get("n/a.md"), std::nullopt);
}

TEST_F(SyncStateTest, FilesNeedingPushListsDifferingHashesOnly) {
  auto state = open();
  // The second field is the local hash and the third the remote one. An empty local hash beside a
  // remote one is a deletion still to be pushed, and the reverse is a new file.
  ASSERT_TRUE(state->upsert({"deleted.md", "", "r", 1, 0}).ok());
  ASSERT_TRUE(state->upsert({"new.md", "l", "", 0, 0}).ok());
  ASSERT_TRUE(state->upsert({"changed.md", "l2", "l1", 0, 0}).ok());
  ASSERT_TRUE(state->upsert({"same.md", "h", "h", 0, 0}).ok());
  // Two empty hashes are equal, so this row has nothing to push.
  ASSERT_TRUE(state->upsert({"empty.md", "", "", 0, 0}).ok());
  auto push = state->files_needing_push();
  ASSERT_TRUE(push.ok());
  std::set<std::string> paths;
  for (const auto& r : *push) paths.insert(r.path);
  EXPECT_EQ(paths, (std::set<std::string>{"deleted.md", "new.md", "changed.md"}));
}

TEST_F(SyncStateTest, RekeyMovesRecordsBelowTheFolderOnly) {
  auto state = open();
  for (const char* p : {"a/x.md", "a/b/c.md", "ab/x.md", "a", "a.md"}) {
    ASSERT_TRUE(state->upsert({p, "l", "r", 5, 6}).ok());
  }
  // Matching needs the slash after the folder name: a/x.md becomes z/x.md, while "a", "a.md" and
  // "ab/x.md" stay where they are. The other columns travel with the row.
  ASSERT_TRUE(state->rekey_folder_state("a", "z").ok());
  EXPECT_EQ(sorted_paths(*state), (std::vector<std::string>{"a", "a.md", "ab/x.md", "z/b/c.md", "z/x.md"}));
  EXPECT_EQ(*state->get("z/b/c.md"), (FileRecord{"z/b/c.md", "l", "r", 5, 6}));
}

TEST_F(SyncStateTest, RekeyCountsCharactersNotBytes) {
  auto state = open();
  ASSERT_TRUE(state->upsert({"é/x.md", "l", "r", 0, 0}).ok());
  ASSERT_TRUE(state->upsert({"日本/ノート.md", "l", "r", 0, 0}).ok());
  // "é" is one character but two bytes in UTF-8. Cutting two characters from "é/x.md" would
  // swallow the slash and give "ex.md" instead of "e/x.md".
  ASSERT_TRUE(state->rekey_folder_state("é", "e").ok());
  ASSERT_TRUE(state->rekey_folder_state("日本", "ja/pan").ok());
  EXPECT_EQ(sorted_paths(*state), (std::vector<std::string>{"e/x.md", "ja/pan/ノート.md"}));
}

TEST_F(SyncStateTest, RekeyOntoAnExistingRecordFailsAndChangesNothing) {
  auto state = open();
  ASSERT_TRUE(state->upsert({"a/x.md", "l", "r", 0, 0}).ok());
  ASSERT_TRUE(state->upsert({"a/y.md", "l", "r", 0, 0}).ok());
  ASSERT_TRUE(state->upsert({"b/y.md", "l", "r", 0, 0}).ok());
  // a/x.md could move freely, but a/y.md would land on the existing b/y.md. The rekey is all or
  // nothing, so a/x.md must also keep its old path.
  auto done = state->rekey_folder_state("a", "b");
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error().kind(), SyncErrorKind::kSqlite);
  // rfind with position 0 tests for a prefix, leaving the rest of SQLite's message open.
  EXPECT_EQ(done.error().display_text().rfind("sqlite error: UNIQUE constraint failed", 0), 0u)
      << done.error().display_text();
  EXPECT_EQ(sorted_paths(*state), (std::vector<std::string>{"a/x.md", "a/y.md", "b/y.md"}));
  EXPECT_TRUE(state->upsert({"c.md", "l", "r", 0, 0}).ok());  // the store stays usable
}

TEST_F(SyncStateTest, ResetFolderRemoteHashes) {
  auto state = open();
  ASSERT_TRUE(state->upsert({"f/a.md", "l", "r", 7, 1}).ok());
  ASSERT_TRUE(state->upsert({"f", "l", "r", 7, 1}).ok());
  ASSERT_TRUE(state->upsert({"f-old/a.md", "l", "r", 7, 1}).ok());
  // Below the folder, the remote hash is emptied and the number after it goes from 7 to 0; the
  // local hash and the last number stay. A row named exactly "f" is not below "f".
  ASSERT_TRUE(state->reset_folder_remote_hashes("f").ok());
  EXPECT_EQ(*state->get("f/a.md"), (FileRecord{"f/a.md", "l", "", 0, 1}));
  EXPECT_EQ(*state->get("f"), (FileRecord{"f", "l", "r", 7, 1}));
  EXPECT_EQ(*state->get("f-old/a.md"), (FileRecord{"f-old/a.md", "l", "r", 7, 1}));
}

TEST_F(SyncStateTest, FolderMoveIdsAreFreshHexDigests) {
  auto state = open();
  auto a = state->begin_folder_move("u1", "a", "b");
  auto c = state->begin_folder_move("u1", "c", "d");
  ASSERT_TRUE(a.ok() && c.ok());
  const std::regex hex("^[0-9a-f]{64}$");
  EXPECT_TRUE(std::regex_match(*a, hex));
  EXPECT_TRUE(std::regex_match(*c, hex));
  EXPECT_NE(*a, *c);
  auto moves = state->folder_moves();
  ASSERT_EQ(moves->size(), 2u);
  // A new move starts in phase "prepared" without a result, and the list keeps the order in which
  // the moves were begun.
  EXPECT_EQ((*moves)[0], (FolderMove{*a, "u1", "a", "b", "prepared", std::nullopt}));
  EXPECT_EQ((*moves)[1].id, *c);
}

TEST_F(SyncStateTest, FolderMoveOverlapRefusals) {
  const std::string overlap =
      "other: Finish syncing the overlapping folder move before moving this folder again.";
  auto state = open();
  ASSERT_TRUE(state->begin_folder_move("u1", "a", "b").ok());
  struct Case {
    std::string owner, from, to;
    bool accepted;
  };
  // A path overlaps when it equals or lies below either end of the pending move, whether it is the
  // new source or the new target. The u2 case shares no path and is refused for its owner, with
  // the same message. The accepted cases come last because they stay pending, so the refusals
  // before them are down to a -> b alone.
  const Case cases[] = {
      {"u1", "a/x", "c", false}, {"u1", "c", "b/y", false},    {"u1", "b", "d", false},
      {"u1", "a", "e", false},   {"u1", "q", "a", false},      {"u2", "p", "q", false},
      {"u1", "ab", "c", true},   {"u1", "b-old", "x/y", true},
  };
  for (const auto& c : cases) {
    auto id = state->begin_folder_move(c.owner, c.from, c.to);
    EXPECT_EQ(id.ok(), c.accepted) << c.from << " -> " << c.to;
    if (!id.ok()) {
      EXPECT_EQ(id.error().kind(), SyncErrorKind::kOther);
      EXPECT_EQ(id.error().display_text(), overlap);
    }
  }
}

TEST_F(SyncStateTest, TheHundredAndFirstMoveIsRefused) {
  auto state = open();
  for (int i = 0; i < 100; ++i) {
    // Names such as from1 and from10 share a prefix but no folder, so none of these moves overlap
    // and only the count can refuse the next one.
    ASSERT_TRUE(state->begin_folder_move("u", "from" + std::to_string(i), "to" + std::to_string(i)).ok())
        << i;
  }
  auto refused = state->begin_folder_move("u", "elsewhere", "nowhere");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().display_text(), "other: Finish syncing pending folder moves before adding more.");
  EXPECT_EQ(state->folder_moves()->size(), 100u);
}

TEST_F(SyncStateTest, FolderMovePhaseAndFinish) {
  auto state = open();
  auto id = *state->begin_folder_move("u", "a", "b");
  ASSERT_TRUE(state->folder_move_phase(id, "remote", std::string("{\"seq\":1}")).ok());
  ASSERT_TRUE(state->folder_move_phase(id, "local", std::nullopt).ok());
  auto moves = *state->folder_moves();
  EXPECT_EQ(moves[0].phase, "local");
  EXPECT_EQ(moves[0].result,
            std::optional<std::string>("{\"seq\":1}"));  // absent result keeps the stored one
  // Going back from "local" to "remote" is accepted, and a result that is given replaces the
  // stored one.
  ASSERT_TRUE(state->folder_move_phase(id, "remote", std::string("{\"seq\":2}")).ok());
  EXPECT_EQ((*state->folder_moves())[0].result, std::optional<std::string>("{\"seq\":2}"));
  // An unknown id is not an error, and neither is finishing a move twice, so both steps can be
  // repeated.
  ASSERT_TRUE(state->folder_move_phase("unknown", "local", std::nullopt).ok());
  ASSERT_TRUE(state->finish_folder_move(id).ok());
  ASSERT_TRUE(state->finish_folder_move(id).ok());
  EXPECT_TRUE(state->folder_moves()->empty());
}

TEST_F(SyncStateTest, FolderMoveProtection) {
  auto state = open();
  auto id = *state->begin_folder_move("u", "a", "b");
  ASSERT_TRUE(state->folder_move_phase(id, "local", std::nullopt).ok());
  // Protection covers both ends of a move, the folders themselves and what lies below them, but
  // only in the "local" phase. Going to "remote" lifts it again.
  for (const char* p : {"a/x.md", "b/x.md", "a", "b", "a/deep/er.md"})
    EXPECT_TRUE(*state->folder_move_protected(p)) << p;
  for (const char* p : {"ab/x.md", "", "c.md", "a.md"}) EXPECT_FALSE(*state->folder_move_protected(p)) << p;
  ASSERT_TRUE(state->folder_move_phase(id, "remote", std::string("{}")).ok());
  for (const char* p : {"a/x.md", "b/x.md", "a", "b"}) EXPECT_FALSE(*state->folder_move_protected(p)) << p;
}

TEST_F(SyncStateTest, BindFolderOwner) {
  auto state = open();
  ASSERT_TRUE(state->bind_folder_owner("u1").ok());
  ASSERT_TRUE(state->bind_folder_owner("u2").ok());  // no moves pending: replaced
  EXPECT_EQ(*state->folder_owner(), std::optional<std::string>("u2"));
  ASSERT_TRUE(state->begin_folder_move("u2", "a", "b").ok());
  // A pending move ties the store to its account, and the refusal leaves the earlier owner in
  // place.
  auto refused = state->bind_folder_owner("u3");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind(), SyncErrorKind::kAuth);
  EXPECT_EQ(refused.error().display_text(),
            "authentication failed: Pending folder moves belong to a different account.");
  EXPECT_EQ(*state->folder_owner(), std::optional<std::string>("u2"));
}

TEST_F(SyncStateTest, TwoStoresOnOneFileSeeEachOthersWrites) {
  auto first = open();
  auto second = open();
  ASSERT_TRUE(first->set_cursor(3).ok());
  EXPECT_EQ(*second->get_cursor(), 3);
  ASSERT_TRUE(second->begin_folder_move("u", "a", "b").ok());
  // a/c lies below the source of the move begun through the other store, so the overlap check has
  // to read the shared file.
  auto refused = first->begin_folder_move("u", "a/c", "d");
  EXPECT_FALSE(refused.ok());
}

TEST_F(SyncStateTest, SharedStoreAndSeparateStoresUnderConcurrentWriters) {
  auto shared = open();
  auto separate = open();
  std::vector<std::thread> writers;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&, t] {
      // Odd threads share one store and even ones use the other, which covers contention inside
      // one object as well as between two connections.
      auto& state = t % 2 ? *shared : *separate;
      for (int i = 0; i < 25; ++i) {
        if (!state.upsert({"t" + std::to_string(t) + "/" + std::to_string(i) + ".md", "l", "", 0, 0}).ok())
          ++failures;
      }
    });
  }
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(failures.load(), 0);
  // Four threads write 25 distinct paths each, and both stores must see all 100 rows. An empty
  // remote hash makes every one of them need a push.
  EXPECT_EQ(shared->all_paths()->size(), 100u);
  EXPECT_EQ(separate->files_needing_push()->size(), 100u);
}

TEST(Sha256Hex, KnownDigests) {
  EXPECT_EQ(sha256_hex(std::string_view("")),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex(std::string_view("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // The explicit length keeps the NUL and the "b" after it; hashing that stopped at the NUL would
  // equal the digest of "a".
  const std::string with_nul("a\0b", 3);
  EXPECT_NE(sha256_hex(with_nul), sha256_hex(std::string_view("a")));
}

}  // namespace
}  // namespace noteloom::sync
