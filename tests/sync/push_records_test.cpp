// Folding pushes into a pass's tally: successes counted, conflicts reconciled (the local content
// kept as a conflict copy, the cloud's version installed) and listed, other failures as error
// lines, a failed reconciliation ending the pushes, and a refusal over identical content counted
// as in step without a copy.
#include "push_fixture.h"
#include "support/file_text.h"
#include "sync/engine/conflict_copy.h"

namespace noteloom::sync {
namespace {

using testing::read_text;

// Adds the means to look at conflict copies. The expected copy name depends on the seq of 3 that
// local() puts into its records, so the two must change together.
class PushRecords : public Push {
 protected:
  // The first copy name of `path` for this device and the records' seq.
  static std::string copy_of(const std::string& path) { return conflict_path_for(path, "dev-1", 3); }
  // Looks at the entry itself without following links, so a dangling link would still count as
  // existing.
  bool exists(const std::string& path) { return fs::exists(fs::symlink_status(vault_.path() / path)); }
};

TEST_F(PushRecords, OutcomesAreCountedListedOrReconciled) {
  cloud_.add_page(kEmail, {.path = "notes/taken.md", .content = "cloud text"});
  // Only the write of busy.md is answered here; other page writes fall through to the fake cloud's
  // normal behaviour, which compares base hashes and so produces the real conflict for taken.md.
  cloud_.on("POST", "/vault/page", [this](const FakeRequest& request) {
    if (Json::parse(request.body)["path"] == "notes/busy.md")
      return FakeResponse::json({{"error", "Try again later."}, {"code", "BUSY"}}, 503);
    return cloud_.stateful(request);
  });
  ASSERT_TRUE(state_->begin_folder_move("user-1", "moving", "moved").ok());
  // One record for each outcome: accepted, failed, in conflict, and held back by the folder move.
  // taken.md conflicts because its base hash is that of "older" while the cloud holds "cloud
  // text".
  const std::vector<FileRecord> records{
      local("notes/new.md", "new"),
      local("notes/busy.md", "busy"),
      local("notes/taken.md", "my text", sha256_hex("older")),
      local("moving/a.md", "a"),
  };
  PushTally tally;
  ASSERT_TRUE(engine_->push_records(records, tally).ok());
  // Counts new.md and moving/a.md: a record under a pending folder move is not sent, but its push
  // succeeds and is tallied like the others.
  EXPECT_EQ(tally.pushed, 2u);
  EXPECT_EQ(tally.conflicts, std::vector<std::string>{"notes/taken.md"});
  // busy.md comes before taken.md and moving/a.md, so an ordinary failure adds its line and the
  // pushes go on.
  EXPECT_EQ(tally.errors, std::vector<std::string>{"notes/busy.md: api error: 503 BUSY: Try again later."});

  EXPECT_EQ(read_text(vault_.path() / "notes/taken.md"), "cloud text");
  EXPECT_EQ(read_text(vault_.path() / copy_of("notes/taken.md")), "my text");
  auto taken = stored("notes/taken.md");
  ASSERT_TRUE(taken);
  // Both hashes are those of the installed cloud text, so the page no longer looks changed on
  // either side.
  EXPECT_EQ(taken->local_hash, sha256_hex("cloud text"));
  EXPECT_EQ(taken->remote_hash, sha256_hex("cloud text"));
}

// For an attachment the tally lists the path of the copy, whereas a page conflict lists the page's
// own path.
TEST_F(PushRecords, AnAttachmentConflictListsTheCopy) {
  cloud_.add_file(kEmail, "_assets/pic.png", "cloud png");
  cloud_.on("POST", "/vault/files", FakeResponse::json({{"error", "Changed."}, {"code", "CONFLICT"}}, 409));
  PushTally tally;
  ASSERT_TRUE(engine_->push_records({local("_assets/pic.png", "my png", sha256_hex("older"))}, tally).ok());
  EXPECT_EQ(tally.pushed, 0u);
  EXPECT_EQ(tally.conflicts, std::vector<std::string>{copy_of("_assets/pic.png")});
  EXPECT_EQ(read_text(vault_.path() / "_assets/pic.png"), "cloud png");
  EXPECT_EQ(read_text(vault_.path() / copy_of("_assets/pic.png")), "my png");
}

// The record has a base hash but the cloud holds no such page, so the write is a conflict with a
// deletion. Reconciling follows the deletion: the file and its record go, and the text lives on
// only in the copy.
TEST_F(PushRecords, APageTheCloudDeletedMeanwhileIsRemovedAndItsTextKept) {
  PushTally tally;
  ASSERT_TRUE(engine_->push_records({local("notes/gone.md", "my text", sha256_hex("older"))}, tally).ok());
  EXPECT_EQ(tally.conflicts, std::vector<std::string>{"notes/gone.md"});
  EXPECT_FALSE(exists("notes/gone.md"));
  EXPECT_EQ(stored("notes/gone.md"), std::nullopt);
  EXPECT_EQ(read_text(vault_.path() / copy_of("notes/gone.md")), "my text");
}

TEST_F(PushRecords, ARefusalOverTheSameContentIsInStepWithoutACopy) {
  // As after a crash between a push and its record update: the cloud already holds these bytes.
  cloud_.add_page(kEmail, {.path = "notes/same.md", .content = "same text"});
  cloud_.add_file(kEmail, "_assets/same.png", "same png");
  // An upload refusal that names no hashes: only the installed content can tell.
  cloud_.on("POST", "/vault/files", FakeResponse::json({{"error", "Changed."}, {"code", "CONFLICT"}}, 409));
  PushTally tally;
  ASSERT_TRUE(engine_
                  ->push_records({local("notes/same.md", "same text", sha256_hex("older")),
                                  local("_assets/same.png", "same png", sha256_hex("older"))},
                                 tally)
                  .ok());
  // Both refusals count as pushed, since the local and cloud contents turn out to be equal.
  EXPECT_EQ(tally.pushed, 2u);
  EXPECT_TRUE(tally.conflicts.empty());
  EXPECT_TRUE(tally.errors.empty());
  for (const auto& [path, text, copy] :
       {std::tuple{"notes/same.md", "same text", copy_of("notes/same.md")},
        std::tuple{"_assets/same.png", "same png", copy_of("_assets/same.png")}}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(exists(copy));
    EXPECT_EQ(read_text(vault_.path() / path), text);
    auto record = stored(path);
    ASSERT_TRUE(record);
    // The stale base hash of "older" must be replaced, or the next push would be refused in the
    // same way.
    EXPECT_EQ(record->local_hash, sha256_hex(text));
    EXPECT_EQ(record->remote_hash, sha256_hex(text));
  }
}

// Real file operations that cannot remove a conflict copy.
class KeepCopies : public platform::RealFileOps {
 public:
  // Fails only for names containing ".conflict-", so every other removal during reconciliation
  // still works and the test isolates the cleanup of the copy.
  Status<> remove_file(const std::filesystem::path& path) override {
    if (path.filename().string().find(".conflict-") != std::string::npos)
      return fail(std::string("Input/output error (os error 5)"));
    return RealFileOps::remove_file(path);
  }
};

TEST_F(PushRecords, ACopyThatCannotBeRemovedStaysAConflict) {
  KeepCopies ops;
  build_engine(&ops);
  cloud_.add_file(kEmail, "_assets/same.png", "same png");
  cloud_.on("POST", "/vault/files", FakeResponse::json({{"error", "Changed."}, {"code", "CONFLICT"}}, 409));
  PushTally tally;
  ASSERT_TRUE(
      engine_->push_records({local("_assets/same.png", "same png", sha256_hex("older"))}, tally).ok());
  // The contents are equal, as in the test before, but the copy is still on disk. It is therefore
  // listed as a conflict and not counted as in step, so that the leftover file is reported.
  EXPECT_EQ(tally.pushed, 0u);
  EXPECT_EQ(tally.conflicts, std::vector<std::string>{copy_of("_assets/same.png")});
  EXPECT_TRUE(exists(copy_of("_assets/same.png")));
}

TEST_F(PushRecords, AFailedReconciliationEndsThePushesAndKeepsTheCopy) {
  cloud_.add_file(kEmail, "_assets/pic.png", "cloud png");
  cloud_.on("POST", "/vault/files", FakeResponse::json({{"error", "Changed."}, {"code", "CONFLICT"}}, 409));
  // The download announces the hash of "x" while its body is "cloud png", so the integrity check
  // fails before anything is installed.
  cloud_.fault("GET", "/vault/file-stream/_assets/pic.png",
               {.headers = {{"x-content-sha256", sha256_hex("x")}}});
  PushTally tally;
  auto pushed = engine_->push_records(
      {local("_assets/pic.png", "my png", sha256_hex("older")), local("b.md", "b")}, tally);
  // Unlike a failed push, which becomes an error line, a failed reconciliation is returned as the
  // error of the whole call.
  ASSERT_FALSE(pushed.ok());
  EXPECT_EQ(pushed.error().display_text(), "other: The attachment failed its integrity check.");
  EXPECT_EQ(tally.pushed, 0u);  // b.md was never reached
  // The copy is made before the cloud's version is put in place, so a failure in between leaves
  // the local content under both names.
  EXPECT_EQ(read_text(vault_.path() / copy_of("_assets/pic.png")), "my png");
  EXPECT_EQ(read_text(vault_.path() / "_assets/pic.png"), "my png");
}

}  // namespace
}  // namespace noteloom::sync
