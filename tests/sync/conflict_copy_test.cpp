/*
 * Checks where the copy of a conflicting file goes and what is on disk afterwards. The table test
 * calls conflict_path_for alone; the fixture tests put a file in the vault, call
 * write_conflict_file_with_tag, and compare the returned vault-relative path with the names and
 * bytes found there. The path is built from the caller's path, tag and number, with a further
 * count once that name is taken. Failures are injected through ops_, which is set just before the
 * engine call.
 */
#include "sync/engine/conflict_copy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine_under_test.h"
#include "support/file_text.h"

namespace noteloom::sync {
namespace {

namespace fs = std::filesystem;
using noteloom::testing::names_in;
using testing_support::EngineTest;
using testing_support::FailingOps;

struct NameCase {
  std::string path;
  std::int64_t number;
  int duplicate;
  std::string expected;
};

// The tag goes in front of the last "." of the whole path, even when that dot is in a folder's
// name, and at the end when there is no dot. The sign of the number is kept, so -1 after the
// hyphen gives "dev1--1". A duplicate of 1 adds nothing; 2 and 3 are appended.
TEST(ConflictPathFor, NamesTheCopyBesideTheFile) {
  const std::vector<NameCase> cases = {
      {"notes/a.md", 7, 1, "notes/a.conflict-dev1-7.md"},
      {"notes/readme", 7, 1, "notes/readme.conflict-dev1-7.md"},
      {"notes/plan.old/readme", 7, 1, "notes/plan.conflict-dev1-7.old/readme"},
      {"a.", 7, 1, "a.conflict-dev1-7."},
      {"notes/a.md", -1, 1, "notes/a.conflict-dev1--1.md"},
      {"notes/a.md", 7, 2, "notes/a.conflict-dev1-7-2.md"},
      {"notes/a.md", 7, 3, "notes/a.conflict-dev1-7-3.md"},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(conflict_path_for(c.path, "dev1", c.number, c.duplicate), c.expected) << c.path;
  }
}

using ConflictCopyTest = EngineTest;

// The tag and number stay the same over three calls, so a free name is found by counting: -3, then
// -3-2, then -3-3.
TEST_F(ConflictCopyTest, ATakenNameGivesTheNextNumberAndNothingIsReplaced) {
  put("notes/a.md", "first");
  auto copy = engine_->write_conflict_file_with_tag({.path = "notes/a.md"}, "dev-7", 3);
  ASSERT_TRUE(copy.ok()) << copy.error().display_text();
  EXPECT_EQ(*copy, "notes/a.conflict-dev-7-3.md");

  put("notes/a.md", "second");
  copy = engine_->write_conflict_file_with_tag({.path = "notes/a.md"}, "dev-7", 3);
  ASSERT_TRUE(copy.ok());
  EXPECT_EQ(*copy, "notes/a.conflict-dev-7-3-2.md");

  put("notes/a.md", "third");
  copy = engine_->write_conflict_file_with_tag({.path = "notes/a.md"}, "dev-7", 3);
  ASSERT_TRUE(copy.ok());
  EXPECT_EQ(*copy, "notes/a.conflict-dev-7-3-3.md");

  EXPECT_EQ(text("notes/a.conflict-dev-7-3.md"), "first");
  EXPECT_EQ(text("notes/a.conflict-dev-7-3-2.md"), "second");
  EXPECT_EQ(text("notes/a.conflict-dev-7-3-3.md"), "third");
  EXPECT_EQ(text("notes/a.md"), "third");
  // No temporary file is left behind.
  EXPECT_EQ(names_in(vault_ / "notes"),
            (std::vector<std::string>{"a.conflict-dev-7-3-2.md", "a.conflict-dev-7-3-3.md",
                                      "a.conflict-dev-7-3.md", "a.md"}));
}

TEST_F(ConflictCopyTest, CopiesAnEmptyFileAndOneLargerThanACopyBlock) {
  put("empty.md", "");
  // The 5 bytes past 9 MiB leave a short last piece, and the single 'y' makes the content uneven.
  std::string large(9 * 1024 * 1024 + 5, 'x');
  large[12345] = 'y';
  put("_assets/files/id/big.bin", large);
  auto empty = engine_->write_conflict_file_with_tag({.path = "empty.md"}, "t", 1);
  auto big = engine_->write_conflict_file_with_tag({.path = "_assets/files/id/big.bin"}, "t", 1);
  ASSERT_TRUE(empty.ok() && big.ok());
  EXPECT_TRUE(exists(*empty));
  EXPECT_EQ(text(*empty), "");
  EXPECT_EQ(*big, "_assets/files/id/big.conflict-t-1.bin");
  // Compared as a bool, so a mismatch does not print two strings of 9 MiB.
  EXPECT_TRUE(text(*big) == large);
}

TEST_F(ConflictCopyTest, AFailedStepFailsTheCopyAndLeavesTheOriginal) {
  using Call = FailingOps::Call;
  for (Call call : {Call::kCreate, Call::kWrite, Call::kLink, Call::kSyncFolder}) {
    SCOPED_TRACE(static_cast<int>(call));
    put("notes/a.md", "mine");
    ops_.failing = call;
    auto copy = engine_->write_conflict_file_with_tag({.path = "notes/a.md"}, "dev-7", 3);
    // Cleared before the checks, so the fault covers the copy alone.
    ops_.failing = Call::kNone;
    ASSERT_FALSE(copy.ok());
    EXPECT_EQ(copy.error().kind(), SyncErrorKind::kIo);
    EXPECT_EQ(copy.error().display_text(), "io error: Input/output error (os error 5)");
    EXPECT_EQ(text("notes/a.md"), "mine");
    // Only a flush failed after the link: the copy is whole, and no temporary file remains.
    std::vector<std::string> expected{"a.md"};
    // It goes in front because "a.c" sorts before "a.m".
    if (call == Call::kSyncFolder) expected.insert(expected.begin(), "a.conflict-dev-7-3.md");
    EXPECT_EQ(names_in(vault_ / "notes"), expected);
    // Frees the name for a later round; fs::remove just returns false when the file is not there.
    fs::remove(vault_ / "notes/a.conflict-dev-7-3.md");
  }
}

// A missing source is a success, not an error: the caller still gets the name, and the folder for
// it is made.
TEST_F(ConflictCopyTest, AMissingFileGivesTheNameAndItsFoldersButNoFile) {
  auto copy = engine_->write_conflict_file_with_tag({.path = "notes/plan.old/readme.md"}, "dev1", 7);
  ASSERT_TRUE(copy.ok());
  EXPECT_EQ(*copy, "notes/plan.old/readme.conflict-dev1-7.md");
  EXPECT_TRUE(fs::is_directory(vault_ / "notes/plan.old"));
  EXPECT_TRUE(names_in(vault_ / "notes/plan.old").empty());

  // The last "." may lie in a folder's name: the copy then gets a folder of its own.
  copy = engine_->write_conflict_file_with_tag({.path = "notes/plan.old/readme"}, "dev1", 7);
  ASSERT_TRUE(copy.ok());
  EXPECT_EQ(*copy, "notes/plan.conflict-dev1-7.old/readme");
  EXPECT_TRUE(fs::is_directory(vault_ / "notes/plan.conflict-dev1-7.old"));
  EXPECT_FALSE(exists(*copy));
}

TEST_F(ConflictCopyTest, RefusesPathsTheScanNeverTakes) {
  put("notes/a.conflict-x.md", "copy");
  fs::create_directories(vault_ / "real");
  put("real/a.md", "through a link");
  fs::create_directory_symlink(vault_ / "real", vault_ / "linked");
  // A missing source alone would succeed, so the refusal here comes from the path: an internal
  // folder, a name that is already a conflict copy, a linked folder, or a step out of the vault.
  for (const std::string path :
       {".noteloom/x.md", ".git/x.md", "notes/a.conflict-x.md", "linked/a.md", "../a.md"}) {
    auto copy = engine_->write_conflict_file_with_tag({.path = path}, "dev1", 7);
    ASSERT_FALSE(copy.ok()) << path;
    EXPECT_EQ(copy.error().kind(), SyncErrorKind::kInvalidPath) << path;
  }
  EXPECT_EQ(names_in(vault_ / "real"), std::vector<std::string>{"a.md"});
}

}  // namespace
}  // namespace noteloom::sync
