/*
 * Checks how folders left empty by a removed file are cleaned up. Pruning starts at the removed
 * file's parent and climbs towards the vault folder, deleting a .DS_Store file where that is all a
 * folder holds, and stops at the first folder with other content. Each test builds a small tree in
 * its own temporary vault, prunes, and looks at what remains on disk.
 */
#include "sync/engine/prune.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/file_text.h"
#include "support/temp_dir.h"

namespace noteloom::sync {
namespace {

namespace fs = std::filesystem;
using noteloom::testing::TempDir;
using noteloom::testing::write_text;

class PruneTest : public ::testing::Test {
 protected:
  // Takes the removed file's path relative to the vault. The file itself is never created in these
  // tests, as pruning happens after it is gone.
  SyncStatus prune_after(const std::string& removed) {
    return prune_empty_parent_dirs(vault_.path(), vault_ / removed, platform::real_file_ops());
  }
  TempDir vault_{"prune"};
};

TEST_F(PruneTest, RemovesEmptyFoldersUpToTheVaultAndDeletesDsStoreOnTheWay) {
  fs::create_directories(vault_ / "a/b");
  write_text(vault_ / "a/b/.DS_Store", "finder");
  write_text(vault_ / "a/.DS_Store", "finder");
  ASSERT_TRUE(prune_after("a/b/c.md").ok());
  EXPECT_FALSE(fs::exists(vault_ / "a"));
  EXPECT_TRUE(fs::is_directory(vault_.path()));
}

TEST_F(PruneTest, StopsAtTheFirstFolderHoldingAnythingElse) {
  fs::create_directories(vault_ / "a/b/c");
  write_text(vault_ / "a/keep.md", "kept");
  // Folder c is empty and goes first, then b once its .DS_Store is deleted; keep.md makes the
  // climb end at a.
  write_text(vault_ / "a/b/.DS_Store", "finder");
  ASSERT_TRUE(prune_after("a/b/c/d.md").ok());
  EXPECT_FALSE(fs::exists(vault_ / "a/b"));
  EXPECT_TRUE(fs::exists(vault_ / "a/keep.md"));

  // A folder named .DS_Store is not Finder's file: it keeps its parent.
  fs::create_directories(vault_ / "x/.DS_Store");
  ASSERT_TRUE(prune_after("x/y.md").ok());
  EXPECT_TRUE(fs::is_directory(vault_ / "x/.DS_Store"));
}

TEST_F(PruneTest, NeverRemovesTheVaultAndAcceptsAFolderAlreadyGone) {
  write_text(vault_ / ".DS_Store", "finder");
  ASSERT_TRUE(prune_after("only.md").ok());
  EXPECT_TRUE(fs::is_directory(vault_.path()));
  EXPECT_TRUE(fs::exists(vault_ / ".DS_Store"));  // the vault folder is never looked into

  // Neither gone nor gone/deeper exists, and a missing folder is not an error.
  ASSERT_TRUE(prune_after("gone/deeper/x.md").ok());
  // A path given with a trailing separator or outside the vault changes nothing.
  fs::create_directories(vault_ / "empty");
  ASSERT_TRUE(
      prune_empty_parent_dirs(vault_ / "empty/", vault_ / "empty/x.md", platform::real_file_ops()).ok());
  EXPECT_TRUE(fs::is_directory(vault_ / "empty"));
  ASSERT_TRUE(prune_empty_parent_dirs(vault_ / "empty", vault_ / "other.md", platform::real_file_ops()).ok());
  EXPECT_TRUE(fs::is_directory(vault_ / "empty"));
}

}  // namespace
}  // namespace noteloom::sync
