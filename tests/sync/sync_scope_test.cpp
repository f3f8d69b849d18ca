#include "sync/engine/sync_scope.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.h"

namespace noteloom::sync {
namespace {

using namespace std::string_literals;
using testing::TempDir;

struct PathCase {
  std::string path;
  bool expected;
};

TEST(SyncScope, MarkdownPaths) {
  const std::vector<PathCase> cases = {
      {"notes/a.md", true},
      {"a.md", true},
      {".md", true},
      {"md", false},
      {"", false},
      {"a.MD", false},
      {"notes/a.txt", false},
      {"_assets/readme.md", false},
      {"_assets/", false},
      {"_assets.md", true},
      {"x/_assets/a.md", true},
      {"notes/a.md/b", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_markdown_path(c.path), c.expected) << c.path;
}

TEST(SyncScope, ExcludedNames) {
  const std::vector<PathCase> cases = {
      {".git", true},      {"node_modules", true}, {".noteloom", true},
      {".DS_Store", true}, {".GIT", false},        {".gitignore", false},
      {"git", false},      {".trash", false},      {".noteloom-1", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_excluded_name(c.path), c.expected) << c.path;
}

TEST(SyncScope, TransferTemporaries) {
  const std::vector<PathCase> cases = {
      {".noteloom-17.partial", true},    {".noteloom-transfer-5.partial", true},
      {".noteloom-.partial", true},      {"noteloom-1.partial", false},
      {".noteloom-1.part", false},       {"a.partial", false},
      {".noteloom-1.partial.md", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_transfer_temporary(c.path), c.expected) << c.path;
}

TEST(SyncScope, PathsInScope) {
  const std::vector<PathCase> cases = {
      {"notes/a.md", true},
      {".trash/old.md", true},
      {"_meta/templates/daily.md", true},
      {"_assets/files/id/photo.png", true},
      {"_assets/readme.md", true},
      {"notes/a.txt", false},
      {"_meta/settings.json", false},
      {".git/x.md", false},
      {"node_modules/p/readme.md", false},
      {".noteloom/x.md", false},
      {"a/.DS_Store/b.md", false},
      {"a/.git", false},
      {"_assets/files/id/.noteloom-17.partial", false},
      {"_assets/files/.noteloom-transfer-5.partial", false},
      {"notes/a.conflict-dev-3.md", false},
      {"notes/x.conflict-y.md", false},
      {"a.conflict-/b.md", false},
      {"notes/.git.md", true},
      {"_assetsx/a.png", false},
  };
  for (const auto& c : cases) EXPECT_EQ(in_sync_scope(c.path), c.expected) << c.path;
}

TEST(SyncScope, NamesThatKeyFaithfully) {
  const std::vector<PathCase> cases = {
      {"a.md", true},     {"café.md", true},   {"日本語.md", true},        {"a\\b.md", false},
      {"\xff.md", false}, {"\xc3(.md", false}, {"\xed\xa0\x80.md", false}, {"", true},
  };
  for (const auto& c : cases) EXPECT_EQ(keys_faithfully(c.path), c.expected) << c.path;
}

TEST(SyncScope, MillisecondsFromAStatus) {
  struct Case {
    time_t seconds;
    long nanoseconds;
    std::int64_t expected;
  };
  const std::vector<Case> cases = {
      {0, 0, 0},
      {1, 999'999'999, 1999},
      {1'700'000'000, 123'456'789, 1'700'000'000'123},
      {-1, 500'000'000, 0},
  };
  for (const auto& c : cases) {
    struct stat info {};
    info.st_mtim.tv_sec = c.seconds;
    info.st_mtim.tv_nsec = c.nanoseconds;
    EXPECT_EQ(mtime_ms(info), c.expected) << c.seconds << "." << c.nanoseconds;
  }
}

TEST(SyncScope, FileModificationTime) {
  TempDir dir("scope");
  { std::ofstream(dir / "a.md") << "x"; }
  const timespec times[2] = {{0, UTIME_OMIT}, {1'600'000'000, 250'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "a.md").c_str(), times, 0), 0);
  std::filesystem::create_symlink(dir / "a.md", dir / "link.md");

  EXPECT_EQ(file_mtime_ms(dir / "a.md"), 1'600'000'000'250);
  EXPECT_EQ(file_mtime_ms(dir / "link.md"), 1'600'000'000'250);  // the link is followed
  EXPECT_EQ(file_mtime_ms(dir / "missing.md"), 0);
}

TEST(SyncScope, CloudPathChecks) {
  TempDir vault("scope");
  std::filesystem::create_directories(vault / "notes");
  TempDir outside("scope-out");
  std::filesystem::create_directory_symlink(outside.path(), vault / "away");
  std::filesystem::create_directory_symlink(vault / "notes", vault / "inside");

  const std::vector<PathCase> cases = {
      {"notes/a.md", true},
      {"new/folder/a.md", true},
      {"_assets/files/id/photo.png", true},
      {"notes/a.txt", true},  // the cloud client refuses those itself
      {"", false},
      {"/notes/a.md", false},
      {"notes/../a.md", false},
      {"notes/..a.md", false},
      {"notes/a\0b.md"s, false},
      {"notes\\a.md", false},
      {"notes/\xff.md", false},
      {".git/x.md", false},
      {".noteloom/sync.md", false},
      {"_assets/.noteloom-1.partial", false},
      {"notes/a.conflict-dev-1.md", false},
      {"away/a.md", false},
      {"inside/a.md", false},
  };
  for (const auto& c : cases) {
    const SyncStatus checked = check_cloud_path(vault.path(), c.path);
    EXPECT_EQ(checked.ok(), c.expected) << c.path;
    if (!checked.ok()) {
      EXPECT_EQ(checked.error().kind(), SyncErrorKind::kInvalidPath);
      EXPECT_EQ(checked.error().text(), c.path);
    }
  }
}

}  // namespace
}  // namespace noteloom::sync
