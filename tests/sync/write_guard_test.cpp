/*
 * Exercises the guard that decides whether a path in a vault may be written past its document
 * bundle, and the two functions that put page files on disk. The guard tests first commit rows to
 * the journal database, through persist or raw SQL, and then ask is_protected or plain_write about
 * paths in the same temporary vault. The projection tests call atomic_projection and
 * create_projection directly, some with the real file operations and some with FailingOps, which
 * breaks one chosen step. After each projection they look at the page's text or the folder's
 * names, because a returned error alone does not tell what was left behind.
 */
#include "sync/document_bundles/write_guard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <thread>

#include "journal_test_support.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace noteloom::sync::document_bundles {
namespace {

namespace fs = std::filesystem;
using noteloom::testing::names_in;
using noteloom::testing::read_text;
using noteloom::testing::TempDir;
using testing_support::bundle;
using testing_support::raw_exec;

// The span borrows the characters and copies nothing, so the text must outlive its use; the
// callers here pass string literals. The length comes from the view, so no terminating NUL is
// written to a page.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class WriteGuardTest : public ::testing::Test {
 protected:
  // The connection lives only for this call, so the row is committed by one connection and read
  // back by another. A failed ASSERT returns from this helper alone: the test is marked as failed,
  // but its body runs on.
  void store(const DocumentBundle& b) {
    auto connection = db(vault_.path());
    ASSERT_TRUE(connection.ok());
    ASSERT_TRUE(persist(*connection, b).ok());
  }
  // A lookup that fails is recorded as a test failure and then reads as unprotected. Tests that
  // expect an error therefore call is_protected themselves.
  bool protected_path(const std::string& path) {
    auto answer = is_protected(vault_.path(), path);
    EXPECT_TRUE(answer.ok()) << path << ": " << answer.error().display_text();
    return answer.ok() && *answer;
  }

  // GoogleTest builds a new fixture object for each test, so no test sees the journal or the pages
  // of another.
  TempDir vault_{"guard"};
};

// Asking must not create the journal as a side effect. The last check covers both calls, since
// either of them could have opened a database in the empty vault.
TEST_F(WriteGuardTest, WithoutAJournalEveryWriteRunsAndNoDatabaseAppears) {
  EXPECT_FALSE(protected_path("a.md"));
  bool ran = false;
  auto result = plain_write(vault_.path(), "a.md", [&]() -> Result<int> {
    ran = true;
    return 42;
  });
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(*result, 42);
  EXPECT_TRUE(ran);
  EXPECT_FALSE(fs::exists(vault_ / ".noteloom/document-bundles.db"));
}

// The rows share one vault, so an expected false also shows that none of the other rows reaches
// that path.
TEST_F(WriteGuardTest, ProtectionTable) {
  store(bundle("notes/deep/page.md", "u1", "clean"));
  store(bundle("trashed.md", "u2", "trashed"));
  store(bundle("moved.md", "u1", "moved"));
  // An unfinished copy protects the path it is going to write, although no bundle is stored there
  // yet: here dest/copy.md and its folder dest.
  DocumentBundle copying = bundle("src.md", "u1", "copying");
  copying.lifecycle = LifecycleOperation{"copy", Json{{"path", "dest/copy.md"}}, 1, "h", "k", nullptr};
  store(copying);
  DocumentBundle trashing = bundle("t.md", "u1", "trashing");
  trashing.lifecycle =
      LifecycleOperation{"trash", Json{{"path", "not-a-destination.md"}}, 1, "h", "k", nullptr};
  store(trashing);
  // The destination is a number instead of a string. The lookup must pass over it without an
  // error, because protected_path would report that error for each case in the table.
  DocumentBundle odd = bundle("odd.md", "u1", "moving");
  odd.lifecycle = LifecycleOperation{"move", Json{{"path", 5}}, 1, "h", "k", nullptr};
  store(odd);
  raw_exec(vault_.path(), "INSERT INTO document_import_intents(path,actor,payload) VALUES(?,?,?)",
           {"imports/new.md", "u9", "{}"});

  struct Case {
    std::string path;
    bool expected;
  };
  // A trailing slash must not change the answer: "notes", "notes/" and "notes//" name the same
  // folder above notes/deep/page.md. The comparison goes by whole path parts, so "not" and
  // "notes-old" stay free. The empty path and "/" come out as unprotected, although they could be
  // read as the folder above everything.
  const Case cases[] = {
      {"notes/deep/page.md", true},  // the page itself
      {"notes/deep", true},          // folders above it
      {"notes", true},
      {"notes/", true},
      {"notes//", true},
      {"notes/deep/", true},
      {"not", false},  // shares only the first characters
      {"notes-old", false},
      {"notes/deep/page.md/x.md", false},  // below the page
      {"notes/other.md", false},
      {"trashed.md", true},  // any account, any status
      {"moved.md", true},
      {"dest/copy.md", true},  // unfinished copy destination
      {"dest", true},
      {"not-a-destination.md", false},  // trash requests name no destination
      {"imports/new.md", true},         // import intent, whichever account
      {"imports", true},
      {"", false},
      {"/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(protected_path(c.path), c.expected) << "\"" << c.path << "\"";
}

// The row for src.md is stored twice. The second store drops the lifecycle, and with it the claim
// on dest.md, until dest.md gets a bundle of its own.
TEST_F(WriteGuardTest, FinishedCopyNoLongerProtectsItsDestination) {
  DocumentBundle copying = bundle("src.md", "u1", "copying");
  copying.lifecycle = LifecycleOperation{"copy", Json{{"path", "dest.md"}}, 1, "h", "k", nullptr};
  store(copying);
  EXPECT_TRUE(protected_path("dest.md"));
  copying.lifecycle.reset();
  copying.status = "clean";
  store(copying);
  EXPECT_FALSE(protected_path("dest.md"));
  store(bundle("dest.md"));
  EXPECT_TRUE(protected_path("dest.md"));
}

// Paths are asked about before and after a commit, so an answer remembered for too long would
// show: b.md is free at first and protected as soon as another connection has inserted its row.
TEST_F(WriteGuardTest, AnswersFollowCommitsOfOtherConnections) {
  store(bundle("a.md"));
  EXPECT_TRUE(protected_path("a.md"));
  EXPECT_FALSE(protected_path("b.md"));
  // Written behind the store's back by a separate SQLite connection.
  raw_exec(vault_.path(), "INSERT INTO document_import_intents(path,actor,payload) VALUES('b.md','u1','{}')");
  EXPECT_TRUE(protected_path("b.md"));
  // One undecodable row fails the lookup even for zzz.md, a path which that row does not name. An
  // unreadable journal is reported as an error and not as "unprotected".
  raw_exec(vault_.path(), "UPDATE document_bundles SET payload='not json' WHERE path='a.md'");
  auto broken = is_protected(vault_.path(), "zzz.md");
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().kind(), SyncErrorKind::kDecode);
  // The error is not remembered either: repairing the row repairs the answer.
  store(bundle("a.md"));
  EXPECT_TRUE(protected_path("a.md"));
}

// The writer stays open across the three commits, so a new answer cannot depend on a connection
// being closed, as it could with store.
TEST_F(WriteGuardTest, AnswersFollowCommitsOfAConnectionKeptOpen) {
  auto writer = db(vault_.path());
  ASSERT_TRUE(writer.ok());
  ASSERT_TRUE(persist(*writer, bundle("a.md")).ok());
  EXPECT_FALSE(protected_path("dest.md"));
  DocumentBundle moving = bundle("a.md", "u1", "moving");
  moving.lifecycle = LifecycleOperation{"move", Json{{"path", "dest.md"}}, 1, "h", "k", nullptr};
  ASSERT_TRUE(persist(*writer, moving).ok());
  EXPECT_TRUE(protected_path("dest.md"));
  // The lifecycle is cleared but the status stays "moving", so the last answer shows that the
  // lifecycle, not the status, protects dest.md.
  moving.lifecycle.reset();
  ASSERT_TRUE(persist(*writer, moving).ok());
  EXPECT_FALSE(protected_path("dest.md"));
}

// Four threads keep asking about a row that was committed before they started, while this thread
// commits new rows and asks for each one straight afterwards.
TEST_F(WriteGuardTest, ConcurrentCallersSeeEveryCommittedRow) {
  store(bundle("seed.md"));
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      while (!stop) {
        auto answer = is_protected(vault_.path(), "seed.md");
        // The seed row is never removed, so an error and a "not protected" both count as failures.
        // The count is checked after the join, when no reader can add to it.
        if (!answer.ok() || !*answer) ++failures;
      }
    });
  }
  auto writer = db(vault_.path());
  ASSERT_TRUE(writer.ok());
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(persist(*writer, bundle("p" + std::to_string(i) + ".md")).ok());
    EXPECT_TRUE(protected_path("p" + std::to_string(i) + ".md")) << i;
  }
  // The readers loop until they see this flag, so it has to be set before the joins or they would
  // never return.
  stop = true;
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST_F(WriteGuardTest, AReplacedOrRemovedDatabaseIsNoticed) {
  store(bundle("a.md"));
  EXPECT_TRUE(protected_path("a.md"));
  // SQLite's write-ahead log and shared-memory files belong to the database file and go with it,
  // so no old content can reach the new one. They may already be gone; fs::remove then returns
  // false without throwing.
  for (const char* suffix : {"", "-wal", "-shm"})
    fs::remove(vault_ / (std::string(".noteloom/document-bundles.db") + suffix));
  EXPECT_FALSE(protected_path("a.md"));
  // The new database stands at the same path but holds only b.md. An answer kept from the old file
  // would still protect a.md.
  store(bundle("b.md"));
  EXPECT_FALSE(protected_path("a.md"));
  EXPECT_TRUE(protected_path("b.md"));
}

// The stored bundle is trashed and belongs to someone else, yet the page, its folder and the
// folder with a trailing slash are refused, and the callback must not have run.
TEST_F(WriteGuardTest, PlainWriteRefusesProtectedPathsWithoutRunningTheWrite) {
  store(bundle("folder/page.md", "someone-else", "trashed"));
  for (const char* path : {"folder/page.md", "folder", "folder/"}) {
    bool ran = false;
    auto result = plain_write(vault_.path(), path, [&]() -> Result<Unit> {
      ran = true;
      return Unit{};
    });
    ASSERT_FALSE(result.ok()) << path;
    EXPECT_EQ(result.error(), kProtectedRefusal);
    // The sentence is spelled out beside the constant, so a change to the constant's wording fails
    // here.
    EXPECT_EQ(result.error(),
              "This page has a protected rich-document bundle. Use its rich editor; metadata-free writes, "
              "moves and "
              "deletes are blocked.");
    EXPECT_FALSE(ran);
  }
}

// The callback fails on purpose: its error must come back unchanged, and the lock must be released
// on this path too.
TEST_F(WriteGuardTest, PlainWritePassesTheWritesOwnErrorAndHoldsTheLock) {
  auto result = plain_write(vault_.path(), "free.md", [&]() -> Result<Unit> {
    // Another thread cannot take the lock while the write runs.
    auto other = std::async(std::launch::async, [] {
      // The attempt is made on a second thread because the thread running the callback is the one
      // that holds the lock. If the attempt succeeds, the lock is given back at once, so the
      // failure shows in the expectation below.
      const bool taken = WRITE_LOCK.try_lock();
      if (taken) WRITE_LOCK.unlock();
      return taken;
    });
    EXPECT_FALSE(other.get());
    return fail("Page not found: free.md");
  });
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Page not found: free.md");
  // Taking the lock proves that plain_write let go of it. It must be unlocked again because
  // WRITE_LOCK outlives this test.
  EXPECT_TRUE(WRITE_LOCK.try_lock());
  WRITE_LOCK.unlock();
}

// The payload '{}' is valid JSON but not a complete bundle. A journal that cannot be read blocks
// even a path unrelated to the broken row, since the guard cannot rule out protection.
TEST_F(WriteGuardTest, AnUnreadableJournalBlocksEveryGuardedWrite) {
  store(bundle("a.md"));
  raw_exec(vault_.path(), "UPDATE document_bundles SET payload='{}' WHERE path='a.md'");
  bool ran = false;
  auto result = plain_write(vault_.path(), "unrelated.md", [&]() -> Result<Unit> {
    ran = true;
    return Unit{};
  });
  ASSERT_FALSE(result.ok());
  // A search that starts at position 0 and runs backwards can match only at the very start, so the
  // result 0 means that the message has this prefix.
  EXPECT_EQ(result.error().rfind("json error: ", 0), 0u) << result.error();
  EXPECT_FALSE(ran);
}

// The page exists before the call, and its stream is closed at the end of the inner braces.
// Creation must then fail with "File exists", keep the old text and leave no second name in the
// folder.
TEST_F(WriteGuardTest, CreateProjectionNeverReplacesAnExistingPage) {
  fs::create_directories(vault_ / "n");
  { std::ofstream(vault_ / "n/page.md", std::ios::binary) << "original\n"; }
  auto created = create_projection(vault_.path(), "n/page.md", bytes_of("replacement"));
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.error().display_text(), "io error: File exists (os error 17)");
  EXPECT_EQ(read_text(vault_ / "n/page.md"), "original\n");
  EXPECT_EQ(names_in(vault_ / "n"), std::vector<std::string>{"page.md"});
}

TEST_F(WriteGuardTest, CreateProjectionCreatesANewPage) {
  ASSERT_TRUE(create_projection(vault_.path(), "new.md", bytes_of("# New\n")).ok());
  EXPECT_EQ(read_text(vault_ / "new.md"), "# New\n");
  EXPECT_EQ(names_in(vault_.path()), std::vector<std::string>{"new.md"});
}

// The three calls cover creating the page, replacing it with other text and writing the same text
// again.
TEST_F(WriteGuardTest, AtomicProjectionReplacesAndLeavesNoTemporaryFile) {
  ASSERT_TRUE(atomic_projection(vault_.path(), "p.md", bytes_of("one")).ok());
  ASSERT_TRUE(atomic_projection(vault_.path(), "p.md", bytes_of("two")).ok());
  ASSERT_TRUE(atomic_projection(vault_.path(), "p.md", bytes_of("two")).ok());
  EXPECT_EQ(read_text(vault_ / "p.md"), "two");
  EXPECT_EQ(names_in(vault_.path()), std::vector<std::string>{"p.md"});
}

TEST_F(WriteGuardTest, ProjectionsIntoAMissingFolderCreateNothing) {
  // Calling through a function pointer loses default arguments, so the file operations are passed
  // explicitly here.
  for (auto project : {atomic_projection, create_projection}) {
    auto done = project(vault_.path(), "missing/p.md", bytes_of("x"), platform::real_file_ops());
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error().kind(), SyncErrorKind::kIo);
    EXPECT_FALSE(fs::exists(vault_ / "missing"));
  }
}

// The paths stand for leaving the vault, a wrong extension and an absolute path. The error kind
// sets them apart from an I/O failure.
TEST_F(WriteGuardTest, ProjectionsRefuseUnsafePaths) {
  for (const char* path : {"../escape.md", "a.txt", "/abs.md"}) {
    auto done = atomic_projection(vault_.path(), path, bytes_of("x"));
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error().kind(), SyncErrorKind::kInvalidPath);
  }
}

// A file system whose step `fail_at` fails, as a crash-free stand-in for a full disk or an I/O error.
class FailingOps : public platform::RealFileOps {
 public:
  // Steps other than the chosen one run for real, so the files found after a failure are what the
  // earlier steps left behind.
  enum Step { kWrite, kRename, kLink, kSyncDir };
  explicit FailingOps(Step step) : step_(step) {}
  // The caller has already opened a file when this fails, so there is something to clean up even
  // though no byte was written.
  Status<> write_all_and_sync(int fd, std::span<const std::uint8_t> bytes) override {
    if (step_ == kWrite) return fail("No space left on device (os error 28)");
    return RealFileOps::write_all_and_sync(fd, bytes);
  }
  Status<> rename_replace(const fs::path& from, const fs::path& to) override {
    if (step_ == kRename) return fail("Input/output error (os error 5)");
    return RealFileOps::rename_replace(from, to);
  }
  // A hard link cannot take a name that exists, whereas a rename would replace it. That is how a
  // page can be created without overwriting one.
  Status<> hard_link_no_replace(const fs::path& from, const fs::path& to) override {
    if (step_ == kLink) return fail("Input/output error (os error 5)");
    return RealFileOps::hard_link_no_replace(from, to);
  }
  Status<> sync_directory(const fs::path& dir) override {
    if (step_ == kSyncDir) return fail("Input/output error (os error 5)");
    return RealFileOps::sync_directory(dir);
  }

 private:
  Step step_;
};

// An error does not mean that the page is unchanged: when the directory sync fails, the call
// reports kIo although the new text is already in place.
TEST_F(WriteGuardTest, FailedAtomicProjectionLeavesThePageOldOrNewAndNoTemporaryFile) {
  struct Case {
    FailingOps::Step step;
    std::string page_after;
  };
  const Case cases[] = {
      {FailingOps::kWrite, "old"},
      {FailingOps::kRename, "old"},
      {FailingOps::kSyncDir, "new"},  // the rename already happened: the page is wholly replaced
  };
  // The page is reset to "old" in each round, so one case cannot pass on the text left by another.
  for (const auto& c : cases) {
    { std::ofstream(vault_ / "p.md", std::ios::binary | std::ios::trunc) << "old"; }
    FailingOps ops(c.step);
    auto done = atomic_projection(vault_.path(), "p.md", bytes_of("new"), ops);
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error().kind(), SyncErrorKind::kIo);
    EXPECT_EQ(read_text(vault_ / "p.md"), c.page_after);
    EXPECT_EQ(names_in(vault_.path()), std::vector<std::string>{"p.md"});
  }
}

TEST_F(WriteGuardTest, FailedCreateProjectionLeavesNoTemporaryFile) {
  for (auto step : {FailingOps::kWrite, FailingOps::kLink}) {
    FailingOps ops(step);
    auto done = create_projection(vault_.path(), "c.md", bytes_of("new"), ops);
    ASSERT_FALSE(done.ok());
    EXPECT_TRUE(names_in(vault_.path()).empty());
  }
  // This case comes last because c.md stays behind: the link was made before the directory sync
  // failed. Only the temporary name may be gone.
  FailingOps late(FailingOps::kSyncDir);
  auto done = create_projection(vault_.path(), "c.md", bytes_of("new"), late);
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(names_in(vault_.path()), std::vector<std::string>{"c.md"});
}

}  // namespace
}  // namespace noteloom::sync::document_bundles
