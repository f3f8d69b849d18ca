// Remote apply: change-feed events written into the vault, with local bytes the cloud has never
// seen kept as conflict copies first, whether the records know of them or not.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine_under_test.h"
#include "fake_cloud/document_service.h"
#include "lib/sha256_hex.h"
#include "support/file_text.h"
#include "sync/document_bundles/journal_store.h"
#include "sync/engine/sync_scope.h"
#include "vault/guarded_writes.h"

namespace noteloom::sync {
namespace {

namespace fs = std::filesystem;
using noteloom::testing::FakeFault;
using noteloom::testing::names_in;
using testing_support::FailingOps;
using testing_support::kEmail;

constexpr const char* kDocument = "5d0c7f8e-1a2b-4c3d-9e4f-000000000001";
// The 42 is the default sequence of write_event and delete_event; an event with another sequence
// has another copy name.
constexpr const char* kWriteCopy = "notes/a.conflict-local-vs-remote-write-42.md";
constexpr const char* kDeleteCopy = "notes/a.conflict-local-vs-remote-delete-42.md";

// Without a hash, an event says that the page changed but not to what, so it cannot be compared
// with the record.
VaultEvent write_event(const std::string& path, std::optional<std::string> hash, std::int64_t seq = 42) {
  return VaultEvent{.seq = seq, .op = "write", .path = path, .content_hash = std::move(hash)};
}
VaultEvent delete_event(const std::string& path, std::int64_t seq = 42) {
  return VaultEvent{.seq = seq, .op = "delete", .path = path};
}

// Tests arrange the three sides an apply weighs: the file on disk, the record of the last scan,
// and the content in cloud_.
class RemoteApplyTest : public testing_support::EngineTest {
 protected:
  // The result has three outcomes: true when the event was applied, false when there was nothing
  // to do, and an error when it could not be applied.
  SyncResult<bool> apply(const VaultEvent& event) { return engine_->apply_remote_event(event); }

  // A page as the last scan left it: on disk and recorded with `local` and `remote` hashed.
  void scanned(const std::string& path, const std::string& local, const std::string& remote) {
    // With `local` equal to `remote` the page is in step; with different texts it has a change not
    // yet pushed. The sequence 7 is unlike the events' 42, so a record that was not rewritten can
    // be told from one that was.
    put(path, local);
    record({.path = path,
            .local_hash = sha256_hex(local),
            .remote_hash = sha256_hex(remote),
            .last_synced_seq = 7});
  }

  // After an apply both hashes name the written content, so the next scan finds no local change to
  // push. The sequence has to be the event's.
  void expect_in_step(const std::string& path, const std::string& content, std::int64_t seq = 42) {
    auto r = stored(path);
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->local_hash, sha256_hex(content));
    EXPECT_EQ(r->remote_hash, sha256_hex(content));
    EXPECT_EQ(r->last_synced_seq, seq);
    EXPECT_EQ(r->mtime, 0) << "a file written moments ago keeps no time: the next scan hashes it again";
  }

  // Enrolled means that the journal has a row for the path. A failed read counts as not enrolled.
  bool enrolled(const std::string& path) {
    auto connection = document_bundles::db(vault_.path());
    EXPECT_TRUE(connection.ok());
    auto row = document_bundles::read_row(*connection, path);
    return row.ok() && row->has_value();
  }
};

TEST_F(RemoteApplyTest, PathsTheScanNeverTakesAreRefusedBeforeAnyRequest) {
  fs::create_directories(vault_ / "real");
  fs::create_directory_symlink(vault_ / "real", vault_ / "linked");
  // This file exists, so the delete event for it would have something to remove if the path check
  // let it through.
  put("notes/a.conflict-x.md", "a copy");
  for (const std::string path : {"", "/etc/x.md", "a/../b.md", "notes/a..b.md", ".noteloom/x.md", ".git/x.md",
                                 "notes/a.conflict-x.md", "linked/a.md"}) {
    for (const VaultEvent& event : {write_event(path, std::nullopt), delete_event(path)}) {
      auto applied = apply(event);
      ASSERT_FALSE(applied.ok()) << path;
      EXPECT_EQ(applied.error().display_text(), "invalid path: " + path);
    }
  }
  EXPECT_EQ(content_requests(), 0u);
  EXPECT_EQ(text("notes/a.conflict-x.md"), "a copy");
  // A write that followed the link would have left a file in the linked folder.
  EXPECT_TRUE(names_in(vault_ / "real").empty());
}

// The event's hash equals the recorded one, so the answer is false without a fetch, even though
// the service by now holds another text.
TEST_F(RemoteApplyTest, AWriteAlreadyHeldCostsNoRequestAndOneWithoutHashFetches) {
  cloud_.add_page(kEmail, {.path = "notes/a.md", .content = "cloud"});
  scanned("notes/a.md", "same", "same");
  auto applied = apply(write_event("notes/a.md", sha256_hex("same")));
  ASSERT_TRUE(applied.ok());
  EXPECT_FALSE(*applied);
  EXPECT_EQ(content_requests(), 0u);

  // The same event without a hash has to fetch. The old text is replaced without a copy, because
  // the record shows the cloud already had it.
  applied = apply(write_event("notes/a.md", std::nullopt));
  ASSERT_TRUE(applied.ok()) << applied.error().display_text();
  EXPECT_TRUE(*applied);
  EXPECT_EQ(content_requests(), 1u);
  EXPECT_EQ(text("notes/a.md"), "cloud");
  expect_in_step("notes/a.md", "cloud");
  EXPECT_FALSE(exists(kWriteCopy));
}

// One starting state for a write of "cloud", with whether a conflict copy must come of it.
struct KeepCase {
  const char* name;
  std::optional<std::string> disk;  // none: no file
  bool recorded;
  std::string local;  // the record's hashes' texts, when recorded
  std::string remote;
  bool copied;  // whether the disk bytes end in the write copy
};

// The record alone cannot decide. In the "saved since" case both its hashes name "base", and only
// the bytes on disk show the change. The other way round, a change that equals the cloud's text
// needs no copy, since nothing would be lost.
TEST_F(RemoteApplyTest, AWriteKeepsEveryLocalTextTheCloudHasNeverSeen) {
  const std::vector<KeepCase> cases = {
      {"a recorded, unpushed local change", "mine", true, "mine", "base", true},
      {"a local change equal to the cloud's text", "cloud", true, "cloud", "base", false},
      {"a page saved after the last scan", "saved since", true, "base", "base", true},
      {"a local file without a record", "mine", false, "", "", true},
      {"a file without a record already holding the cloud's text", "cloud", false, "", "", false},
      {"a page in step", "base", true, "base", "base", false},
      {"no local file", std::nullopt, true, "base", "base", false},
  };
  cloud_.add_page(kEmail, {.path = "notes/a.md", .content = "cloud"});
  for (const KeepCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the folder with the copy of the case before, which would otherwise make the exists()
    // check true for a case that must not copy.
    fs::remove_all(vault_ / "notes");
    ASSERT_TRUE(state_->remove("notes/a.md").ok());
    if (c.disk) put("notes/a.md", *c.disk);
    if (c.recorded) {
      record({.path = "notes/a.md", .local_hash = sha256_hex(c.local), .remote_hash = sha256_hex(c.remote)});
    }
    // True is expected even where the disk already holds "cloud", because the record still has to
    // be brought up to date.
    auto applied = apply(write_event("notes/a.md", sha256_hex("cloud")));
    ASSERT_TRUE(applied.ok()) << applied.error().display_text();
    EXPECT_TRUE(*applied);
    EXPECT_EQ(text("notes/a.md"), "cloud");
    expect_in_step("notes/a.md", "cloud");
    EXPECT_EQ(exists(kWriteCopy), c.copied);
    if (c.copied) {
      EXPECT_EQ(text(kWriteCopy), *c.disk);
    }
  }
}

// cloud_ has no such page, so the fetch finds nothing. A write event is no order to delete: the
// file and its record stay, and the result is false, not an error.
TEST_F(RemoteApplyTest, AWriteTheCloudNoLongerHasLeavesTheFileAlone) {
  scanned("notes/a.md", "mine", "base");
  auto applied = apply(write_event("notes/a.md", sha256_hex("gone")));
  ASSERT_TRUE(applied.ok());
  EXPECT_FALSE(*applied);
  EXPECT_EQ(text("notes/a.md"), "mine");
  EXPECT_EQ(stored("notes/a.md")->local_hash, sha256_hex("mine"));
}

// A page with a document id needs its document read as well as its content. That read has to come
// before the file is touched, or a failure would leave a replaced page that the journal does not
// know.
TEST_F(RemoteApplyTest, ALinkedPageIsWrittenThenEnrolledAndAFailedDocumentReadWritesNothing) {
  cloud_.add_page(kEmail, {.path = "notes/a.md", .content = "# Rich\n", .document_id = kDocument});
  put("notes/a.md", "plain");
  // Fails the next document read, whatever its path. The second apply of the same event succeeds,
  // which shows that a failed apply leaves nothing in the way of a retry.
  cloud_.documents().fail_next("GET", ".*", FakeFault{.status = 500});
  auto applied = apply(write_event("notes/a.md", std::nullopt));
  ASSERT_FALSE(applied.ok());
  EXPECT_EQ(text("notes/a.md"), "plain");
  EXPECT_FALSE(stored("notes/a.md"));
  EXPECT_FALSE(exists(kWriteCopy));

  applied = apply(write_event("notes/a.md", std::nullopt));
  ASSERT_TRUE(applied.ok()) << applied.error().display_text();
  EXPECT_EQ(text("notes/a.md"), "# Rich\n");
  EXPECT_EQ(text(kWriteCopy), "plain");
  EXPECT_TRUE(enrolled("notes/a.md"));
  expect_in_step("notes/a.md", "# Rich\n");

  // Now the journal's page: writes and deletes leave it to the journal.
  cloud_.clear_requests();
  // Both events carry a later sequence and no hash, so neither is skipped as old or already held.
  // The answer is false because the page is enrolled.
  for (const VaultEvent& event :
       {write_event("notes/a.md", std::nullopt, 43), delete_event("notes/a.md", 43)}) {
    applied = apply(event);
    ASSERT_TRUE(applied.ok());
    EXPECT_FALSE(*applied);
  }
  EXPECT_EQ(text("notes/a.md"), "# Rich\n");
  EXPECT_EQ(content_requests(), 0u);
}

// The local file has no record, so its bytes count as unknown to the cloud and are kept. The
// folder list at the end shows that the download left no transfer file.
TEST_F(RemoteApplyTest, AttachmentsArriveWholeAndOtherFilesAreRefusedByTheClient) {
  cloud_.add_file(kEmail, "_assets/files/id/p.png", "cloud png");
  put("_assets/files/id/p.png", "local png");
  auto applied = apply(write_event("_assets/files/id/p.png", std::nullopt));
  ASSERT_TRUE(applied.ok()) << applied.error().display_text();
  EXPECT_EQ(text("_assets/files/id/p.png"), "cloud png");
  EXPECT_EQ(text("_assets/files/id/p.conflict-local-vs-remote-write-42.png"), "local png");
  expect_in_step("_assets/files/id/p.png", "cloud png");
  EXPECT_EQ(names_in(vault_ / "_assets/files/id"),
            (std::vector<std::string>{"p.conflict-local-vs-remote-write-42.png", "p.png"}));

  // A .txt file is neither a page nor an attachment, and the error is the one for an invalid path.
  applied = apply(write_event("notes/a.txt", std::nullopt));
  ASSERT_FALSE(applied.ok());
  EXPECT_EQ(applied.error().kind(), SyncErrorKind::kInvalidPath);
}

// The copy of the local bytes comes before the replacement, so when it fails the whole write has
// to stop there, for pages and attachments alike.
TEST_F(RemoteApplyTest, AFailedCopyFailsTheWriteBeforeAnythingIsReplaced) {
  cloud_.add_page(kEmail, {.path = "notes/a.md", .content = "cloud"});
  cloud_.add_file(kEmail, "_assets/files/id/p.png", "cloud png");
  scanned("notes/a.md", "mine", "base");
  put("_assets/files/id/p.png", "local png");
  // Failing the link call is what makes the copy fail. It is set after the files are put in place
  // and cleared before the checks.
  ops_.failing = FailingOps::Call::kLink;
  for (const std::string path : {"notes/a.md", "_assets/files/id/p.png"}) {
    auto applied = apply(write_event(path, std::nullopt));
    ASSERT_FALSE(applied.ok()) << path;
    EXPECT_EQ(applied.error().kind(), SyncErrorKind::kIo);
  }
  ops_.failing = FailingOps::Call::kNone;
  EXPECT_EQ(text("notes/a.md"), "mine");
  EXPECT_EQ(stored("notes/a.md")->local_hash, sha256_hex("mine"));
  EXPECT_EQ(names_in(vault_ / "notes"), std::vector<std::string>{"a.md"});
  EXPECT_EQ(names_in(vault_ / "_assets/files/id"), std::vector<std::string>{"p.png"});  // download removed
}

TEST_F(RemoteApplyTest, ADeleteRemovesWhatTheCloudHadAndKeepsWhatItDidNot) {
  // In step: removed, record dropped, the emptied folders pruned up to the vault.
  scanned("_assets/files/id/p.png", "png", "png");
  // The file sits three folders deep, and the check for "_assets" shows that the pruning goes up
  // through all of them.
  auto applied = apply(delete_event("_assets/files/id/p.png"));
  ASSERT_TRUE(applied.ok() && *applied);
  EXPECT_FALSE(exists("_assets"));
  EXPECT_FALSE(stored("_assets/files/id/p.png"));

  // Unpushed (recorded) or saved after the scan (not recorded): moved to the delete copy.
  for (const auto& [local, remote] : {std::pair{"mine", "base"}, std::pair{"base", "base"}}) {
    // The disk holds "mine" in both rounds. In the first the record knows the change (mine, base);
    // in the second it still says base for both, so only the disk shows it.
    put("notes/a.md", "mine");
    record({.path = "notes/a.md", .local_hash = sha256_hex(local), .remote_hash = sha256_hex(remote)});
    applied = apply(delete_event("notes/a.md"));
    ASSERT_TRUE(applied.ok() && *applied);
    EXPECT_FALSE(exists("notes/a.md"));
    EXPECT_EQ(text(kDeleteCopy), "mine");
    EXPECT_FALSE(stored("notes/a.md"));
    // The copy has the same name in both rounds, so one left from the first could pass for the
    // copy of the second.
    fs::remove(vault_ / kDeleteCopy);
  }

  // Nothing on disk: the record goes, and so do the empty folders.
  fs::create_directories(vault_ / "gone/deeper");
  // A record whose file is already gone still counts as applied: the result is true, since the
  // record had to be dropped.
  record({.path = "gone/deeper/x.md", .local_hash = "", .remote_hash = sha256_hex("x")});
  applied = apply(delete_event("gone/deeper/x.md"));
  ASSERT_TRUE(applied.ok() && *applied);
  EXPECT_FALSE(stored("gone/deeper/x.md"));
  EXPECT_FALSE(exists("gone"));
}

// A delete keeps unpushed text by renaming the file to its copy. If that rename fails, the file
// must stay, and the record with it, or the next pass would no longer know the page's base.
TEST_F(RemoteApplyTest, AFailedDeleteRenameKeepsTheFileAndItsRecord) {
  scanned("notes/a.md", "mine", "base");
  ops_.failing = FailingOps::Call::kRenameNoReplace;
  auto applied = apply(delete_event("notes/a.md"));
  ops_.failing = FailingOps::Call::kNone;
  ASSERT_FALSE(applied.ok());
  EXPECT_EQ(applied.error().kind(), SyncErrorKind::kIo);
  EXPECT_EQ(text("notes/a.md"), "mine");
  EXPECT_TRUE(stored("notes/a.md"));
}

TEST_F(RemoteApplyTest, ALinkAtThePathIsMovedAsideForAWriteAndLeftAloneByADelete) {
  cloud_.add_page(kEmail, {.path = "notes/a.md", .content = "cloud"});
  cloud_.add_page(kEmail, {.path = "notes/c.md", .content = "cloud"});
  put("elsewhere/target.md", "linked text");
  fs::create_directories(vault_ / "notes");
  fs::create_symlink(vault_ / "elsewhere/target.md", vault_ / "notes/a.md");
  // The path holds a link, not a file. The link itself is moved to the copy's name and a real file
  // takes its place, so the cloud's text is not written through to the target.
  auto applied = apply(write_event("notes/a.md", std::nullopt));
  ASSERT_TRUE(applied.ok()) << applied.error().display_text();
  // The copy is still a link to the same target, not a file with the target's text.
  EXPECT_EQ(fs::read_symlink(vault_ / kWriteCopy), vault_ / "elsewhere/target.md");
  EXPECT_FALSE(fs::is_symlink(vault_ / "notes/a.md"));
  EXPECT_EQ(text("notes/a.md"), "cloud");
  EXPECT_EQ(text("elsewhere/target.md"), "linked text");

  // For a delete the link stays where it is, and only the record goes. The result is true all the
  // same.
  fs::create_symlink(vault_ / "elsewhere/target.md", vault_ / "notes/b.md");
  record({.path = "notes/b.md", .local_hash = sha256_hex("x"), .remote_hash = sha256_hex("x")});
  applied = apply(delete_event("notes/b.md"));
  ASSERT_TRUE(applied.ok() && *applied);
  EXPECT_TRUE(fs::is_symlink(vault_ / "notes/b.md"));
  EXPECT_FALSE(stored("notes/b.md"));
  EXPECT_EQ(text("elsewhere/target.md"), "linked text");

  // A folder with a page's name is no file to replace.
  fs::create_directories(vault_ / "notes/c.md");
  // cloud_ holds content for this path, so the refusal comes from the folder on disk, not from a
  // missing page.
  applied = apply(write_event("notes/c.md", std::nullopt));
  ASSERT_FALSE(applied.ok());
  EXPECT_EQ(applied.error().kind(), SyncErrorKind::kInvalidPath);
  EXPECT_TRUE(fs::is_directory(vault_ / "notes/c.md"));
}

// An operation that is neither write nor delete gives false, not an error, so one unknown event
// does not stop the feed.
TEST_F(RemoteApplyTest, AnUnknownOperationDoesNothing) {
  scanned("notes/a.md", "mine", "mine");
  auto applied = apply(VaultEvent{.seq = 42, .op = "rename", .path = "notes/a.md"});
  ASSERT_TRUE(applied.ok());
  EXPECT_FALSE(*applied);
  EXPECT_EQ(text("notes/a.md"), "mine");
}

// An editor saving a page through the vault's guarded write while the engine applies cloud writes
// of the same page. "Never lose" here: after each round, the editor's text is in the page or in
// that round's conflict copy; and the cloud's text is in the page, or a later editor save replaced
// it, in which case the record still names the cloud's text as the base the next push builds on.
TEST_F(RemoteApplyTest, EditorSavesRacingAppliesNeverLoseEitherText) {
  put("notes/a.md", "start");
  record({.path = "notes/a.md", .local_hash = sha256_hex("start"), .remote_hash = sha256_hex("start")});
  // The fixed seed gives the same row of delays in each run, but the scheduling of the threads
  // still varies.
  std::mt19937 random(7);
  int editor_last = 0;
  int apply_last = 0;
  for (int round = 0; round < 40; ++round) {
    const std::string editor = "editor " + std::to_string(round);
    const std::string cloud = "cloud " + std::to_string(round);
    // A sequence of its own gives each round its own copy name: round 3 applies event 103 and
    // looks for the copy ending in -103.md, so copies of earlier rounds cannot pass for it.
    const std::int64_t seq = 100 + round;
    cloud_.add_page(kEmail, {.path = "notes/a.md", .content = cloud});
    // Up to 600 microseconds, so that the saves fall before, during and after the apply as the
    // rounds go by.
    const auto delay = std::chrono::microseconds(std::uniform_int_distribution<int>(0, 600)(random));
    std::thread save([&] {
      std::this_thread::sleep_for(delay);
      EXPECT_TRUE(vault::write_page(vault_.path(), "notes/a.md", editor).ok());
    });
    auto applied = apply(write_event("notes/a.md", sha256_hex(cloud), seq));
    // Joined before the ASSERT below, which would otherwise leave the test with the thread still
    // joinable and end the process. The page is also read only once both writers are done.
    save.join();
    ASSERT_TRUE(applied.ok()) << applied.error().display_text();

    const std::string page = text("notes/a.md");
    const std::string copy = "notes/a.conflict-local-vs-remote-write-" + std::to_string(seq) + ".md";
    ASSERT_TRUE(page == editor || page == cloud) << page;
    // The cloud's text came last, so it replaced the editor's save of this round, and that exact
    // text has to be in the round's copy.
    if (page == cloud) {
      ++apply_last;
      EXPECT_EQ(text(copy), editor) << round;
    } else {
      ++editor_last;
      // The editor saved last. The cloud's text is gone from the page, but the record must name it
      // as the remote side, so that the next push builds on it.
      EXPECT_EQ(stored("notes/a.md")->remote_hash, sha256_hex(cloud)) << round;
    }
  }
  EXPECT_EQ(editor_last + apply_last, 40);
  // Printed, not asserted: how the rounds divide depends on timing, and a run in which one side
  // wins them all is still correct.
  std::cout << "editor saved last in " << editor_last << " rounds, the apply in " << apply_last << "\n";
}

}  // namespace
}  // namespace noteloom::sync
