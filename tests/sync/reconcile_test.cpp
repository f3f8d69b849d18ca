// Reconciliation after a refused push: the cloud's version takes the file's place, and local bytes
// the caller's conflict copy does not hold are kept in a copy of their own first.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine_under_test.h"
#include "lib/sha256_hex.h"
#include "support/file_text.h"
#include "sync/engine/sync_scope.h"

namespace noteloom::sync {
namespace {

namespace fs = std::filesystem;
using noteloom::testing::FakeFault;
using noteloom::testing::names_in;
using testing_support::kEmail;

// refused_push sets the local side of a test, and what cloud_ holds for the path decides the
// outcome: content there replaces the file, none there removes it.
class ReconcileTest : public testing_support::EngineTest {
 protected:
  // A page pushed from "mine" over base "old" and refused: the record and the copy the pass makes
  // before it reconciles.
  void refused_push(const std::string& path, const std::string& mine) {
    put(path, mine);
    // The two hashes differ, which marks a local change the cloud has not taken. The sequence 5
    // differs from the cursor 9 set below, so a record that later says 9 shows that the cursor was
    // used.
    record({.path = path,
            .local_hash = sha256_hex(mine),
            .remote_hash = sha256_hex("old"),
            .last_synced_seq = 5});
    // The 5 ends the tag in the copy's name: notes/a.md is copied to notes/a.conflict-dev-7-5.md.
    auto copy = engine_->write_conflict_file_with_tag({.path = path}, testing_support::kDevice, 5);
    // A failed ASSERT leaves this helper, not the test that called it, which then goes on with a
    // half-made state.
    ASSERT_TRUE(copy.ok()) << copy.error().display_text();
    ASSERT_TRUE(state_->set_cursor(9).ok());
  }
};

TEST_F(ReconcileTest, ThePageTakesTheCloudTextAndTheRecordItsHashAtTheCursor) {
  cloud_.add_page(kEmail, {.path = "notes/a.md", .content = "theirs"});
  refused_push("notes/a.md", "mine");
  auto done = engine_->reconcile_path_to_remote("notes/a.md");
  ASSERT_TRUE(done.ok()) << done.error().display_text();
  EXPECT_EQ(text("notes/a.md"), "theirs");
  EXPECT_EQ(text("notes/a.conflict-dev-7-5.md"), "mine");
  // The whole folder is compared, so a second copy or a leftover temporary file fails the test
  // too.
  EXPECT_EQ(names_in(vault_ / "notes"), (std::vector<std::string>{"a.conflict-dev-7-5.md", "a.md"}));
  auto r = stored("notes/a.md");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->local_hash, sha256_hex("theirs"));
  EXPECT_EQ(r->remote_hash, sha256_hex("theirs"));
  EXPECT_EQ(r->last_synced_seq, 9);
  EXPECT_EQ(r->mtime, 0) << "a file written moments ago keeps no time: the next scan hashes it again";
}

// The copy made by refused_push holds "mine", but the disk holds "saved since" when the reconcile
// starts. Those bytes are in no copy yet, so they get one, with "-2" added because the plain name
// is taken.
TEST_F(ReconcileTest, BytesSavedAfterTheCallersCopyAreKeptToo) {
  cloud_.add_page(kEmail, {.path = "notes/a.md", .content = "theirs"});
  refused_push("notes/a.md", "mine");
  put("notes/a.md", "saved since");
  ASSERT_TRUE(engine_->reconcile_path_to_remote("notes/a.md").ok());
  EXPECT_EQ(text("notes/a.md"), "theirs");
  EXPECT_EQ(text("notes/a.conflict-dev-7-5.md"), "mine");
  EXPECT_EQ(text("notes/a.conflict-dev-7-5-2.md"), "saved since");
}

// No page is added to cloud_, so the service has nothing at this path. The disk still equals the
// caller's copy, and the file can go without a further one.
TEST_F(ReconcileTest, APageTheServiceDeletedIsRemovedAndItsRecordDropped) {
  refused_push("notes/a.md", "mine");
  ASSERT_TRUE(engine_->reconcile_path_to_remote("notes/a.md").ok());
  EXPECT_FALSE(exists("notes/a.md"));
  EXPECT_EQ(text("notes/a.conflict-dev-7-5.md"), "mine");  // the text survives in the copy
  EXPECT_FALSE(stored("notes/a.md"));

  // Saved again after the copy: moved to a copy of its own instead of removed.
  refused_push("notes/b.md", "mine");
  put("notes/b.md", "saved since");
  ASSERT_TRUE(engine_->reconcile_path_to_remote("notes/b.md").ok());
  EXPECT_FALSE(exists("notes/b.md"));
  EXPECT_EQ(text("notes/b.conflict-dev-7-5-2.md"), "saved since");
  EXPECT_FALSE(stored("notes/b.md"));
}

// Attachments follow the rules for pages, but their content arrives as a download. The conflict
// tag goes before the extension, so the copy stays a .png.
TEST_F(ReconcileTest, AnAttachmentIsReplacedByTheDownloadOrRemovedWhenTheServiceHasNone) {
  cloud_.add_file(kEmail, "_assets/files/id/p.png", "cloud png");
  refused_push("_assets/files/id/p.png", "local png");
  ASSERT_TRUE(engine_->reconcile_path_to_remote("_assets/files/id/p.png").ok());
  EXPECT_EQ(text("_assets/files/id/p.png"), "cloud png");
  EXPECT_EQ(text("_assets/files/id/p.conflict-dev-7-5.png"), "local png");
  ASSERT_TRUE(stored("_assets/files/id/p.png"));
  EXPECT_EQ(stored("_assets/files/id/p.png")->local_hash, sha256_hex("cloud png"));
  EXPECT_EQ(names_in(vault_ / "_assets/files/id"),
            (std::vector<std::string>{"p.conflict-dev-7-5.png", "p.png"}));  // no transfer file left

  // cloud_ has no q.png, which makes this the removal case.
  refused_push("_assets/files/id/q.png", "local q");
  ASSERT_TRUE(engine_->reconcile_path_to_remote("_assets/files/id/q.png").ok());
  EXPECT_FALSE(exists("_assets/files/id/q.png"));
  EXPECT_FALSE(stored("_assets/files/id/q.png"));
}

// The service sends the right bytes with a hash header that does not match them. The step has to
// fail before the local file or its record is touched.
TEST_F(ReconcileTest, ADownloadFailingItsIntegrityCheckFailsTheStepAndChangesNothing) {
  cloud_.add_file(kEmail, "_assets/files/id/p.png", "cloud png");
  cloud_.fault("GET", "/vault/file-stream/_assets/files/id/p.png",
               FakeFault{.headers = {{"x-content-sha256", std::string(64, '0')}}});
  refused_push("_assets/files/id/p.png", "local png");
  // Taken after refused_push, so the comparison below covers the whole record: its sequence must
  // still be 5, not the cursor's 9.
  const auto before = stored("_assets/files/id/p.png");
  auto done = engine_->reconcile_path_to_remote("_assets/files/id/p.png");
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(text("_assets/files/id/p.png"), "local png");
  EXPECT_EQ(text("_assets/files/id/p.conflict-dev-7-5.png"), "local png");  // the copy made before stays
  EXPECT_EQ(stored("_assets/files/id/p.png"), before);
  EXPECT_EQ(names_in(vault_ / "_assets/files/id"),
            (std::vector<std::string>{"p.conflict-dev-7-5.png", "p.png"}));
}

TEST_F(ReconcileTest, PathsTheScanNeverTakesAreRefusedBeforeAnyRequest) {
  fs::create_directories(vault_ / "real");
  // The link's target is inside the vault, and "linked/a.md" is refused all the same: a linked
  // folder on the way is enough.
  fs::create_directory_symlink(vault_ / "real", vault_ / "linked");
  for (const std::string path : {"", "/etc/x.md", "a/../b.md", "notes/a..b.md", ".noteloom/x.md", ".git/x.md",
                                 "notes/a.conflict-x.md", "linked/a.md"}) {
    auto done = engine_->reconcile_path_to_remote(path);
    ASSERT_FALSE(done.ok()) << path;
    EXPECT_EQ(done.error().kind(), SyncErrorKind::kInvalidPath) << path;
    EXPECT_EQ(done.error().display_text(), "invalid path: " + path);
  }
  // A path refused only after asking the service would give the same error; the request count
  // shows that the check comes first.
  EXPECT_EQ(content_requests(), 0u);
}

TEST_F(ReconcileTest, AFailedWriteLeavesTheFileAsItWas) {
  cloud_.add_page(kEmail, {.path = "notes/a.md", .content = "theirs"});
  refused_push("notes/a.md", "mine");
  // Set after refused_push, whose own writes have to succeed. The failing rename is the step that
  // would put the cloud's text in place.
  ops_.failing = testing_support::FailingOps::Call::kRename;
  auto done = engine_->reconcile_path_to_remote("notes/a.md");
  ops_.failing = testing_support::FailingOps::Call::kNone;
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error().kind(), SyncErrorKind::kIo);
  EXPECT_EQ(text("notes/a.md"), "mine");
  // The copy made before the failure stays, and no temporary file from the failed write is left
  // beside the page.
  EXPECT_EQ(names_in(vault_ / "notes"), (std::vector<std::string>{"a.conflict-dev-7-5.md", "a.md"}));
}

}  // namespace
}  // namespace noteloom::sync
