/*
 * Exercises the file layer on a real file system: a test prepares names in a temporary directory,
 * calls the layer through real_file_ops(), then inspects the disk by separate means to see what
 * did and did not change. Calls that link, create, sync and replace files report a failure as
 * finished text, while the folder-walking calls and the folder removal report an error whose
 * number is compared. The folder-walking tests share a fixture that holds an open directory, and
 * names are resolved against that descriptor. FailingSync overrides a single step of the real
 * layer, so that the failure path of an atomic write can be reached without a broken disk.
 */
#include "platform/file_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>

#include "support/file_text.h"
#include "support/temp_dir.h"

namespace noteloom::platform {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;

// Gives a view of the string's own bytes, without a copy, so the string must outlive the span. In
// a call such as bytes_of("new") the temporary string lives until the end of the full expression,
// which covers the call it is passed to; a span kept in a variable would dangle.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Fixes the form that the later tests compare as whole strings: the system's description, then the
// number in parentheses. A change of wording here breaks those expectations too.
TEST(OsErrorText, SystemDescriptionAndNumber) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(EEXIST), "File exists (os error 17)");
}

TEST(HardLinkNoReplace, LinksWhenTheNameIsFree) {
  TempDir dir;
  write_text(dir / "source", "new");
  ASSERT_TRUE(real_file_ops().hard_link_no_replace(dir / "source", dir / "target"));
  EXPECT_EQ(read_text(dir / "target"), "new");
  // A count of 2 shows that both names belong to one file; a copy would have the same content but
  // leave the count at 1.
  EXPECT_EQ(std::filesystem::hard_link_count(dir / "source"), 2u);
}

TEST(HardLinkNoReplace, NeverReplacesWhatHasTheName) {
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas below cannot capture anything; the directory is
    // handed in as the second argument for the cases that need a further path.
    void (*make)(const std::filesystem::path& target, const std::filesystem::path& dir);
  };
  // The dangling link is the case that a check with exists() would miss: it follows the link,
  // finds nothing and calls the name free, although the name is taken.
  const Case cases[] = {
      {"a file", [](const auto& t, const auto&) { write_text(t, "old"); }},
      {"an empty file", [](const auto& t, const auto&) { write_text(t, ""); }},
      {"a folder", [](const auto& t, const auto&) { std::filesystem::create_directory(t); }},
      {"a dangling link",
       [](const auto& t, const auto& d) { std::filesystem::create_symlink(d / "nowhere", t); }},
      {"a link to a file",
       [](const auto& t, const auto& d) {
         write_text(d / "other", "other");
         std::filesystem::create_symlink(d / "other", t);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new directory for each case, so that the target of one case does not occupy the name for
    // the next and the source starts again with a single link.
    TempDir dir;
    write_text(dir / "source", "new");
    c.make(dir / "target", dir.path());
    auto linked = real_file_ops().hard_link_no_replace(dir / "source", dir / "target");
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.error(), "File exists (os error 17)");
    EXPECT_EQ(std::filesystem::hard_link_count(dir / "source"), 1u);
  }
  // The loop compares errors and link counts; this last round also shows that the content behind
  // the taken name survives the refusal.
  TempDir dir;
  write_text(dir / "source", "new");
  write_text(dir / "target", "old");
  ASSERT_FALSE(real_file_ops().hard_link_no_replace(dir / "source", dir / "target"));
  EXPECT_EQ(read_text(dir / "target"), "old");
}

// The error is the one for the missing source, and the free target name must stay free: a failed
// call leaves no empty file behind.
TEST(HardLinkNoReplace, MissingSourceIsAnOsError) {
  TempDir dir;
  auto linked = real_file_ops().hard_link_no_replace(dir / "missing", dir / "target");
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error(), "No such file or directory (os error 2)");
  EXPECT_FALSE(std::filesystem::exists(dir / "target"));
}

// A plain rename silently replaces an existing file, so the refusal is checked together with both
// contents: "a" must still be there and "b" must not have been overwritten. The second half moves
// the same file to the free name "c", where the old name has to disappear.
TEST(RenameNoReplace, MovesOnlyOntoAFreeName) {
  TempDir dir;
  write_text(dir / "a", "a");
  write_text(dir / "b", "b");
  auto refused = real_file_ops().rename_no_replace(dir / "a", dir / "b");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "File exists (os error 17)");
  EXPECT_EQ(read_text(dir / "a"), "a");
  EXPECT_EQ(read_text(dir / "b"), "b");

  ASSERT_TRUE(real_file_ops().rename_no_replace(dir / "a", dir / "c"));
  EXPECT_FALSE(std::filesystem::exists(dir / "a"));
  EXPECT_EQ(read_text(dir / "c"), "a");
}

TEST(CreateExclusive, CreatesANewFileWithTheMode) {
  TempDir dir;
  // The mask belongs to the whole process. Setting it to 022 makes the result independent of the
  // environment: 0600 with the bits of 022 removed is still 0600. It is put back before the first
  // assertion, because a failed ASSERT returns from the test at once and would leave the mask
  // changed for the tests after it.
  const mode_t old_mask = ::umask(022);
  auto fd = real_file_ops().create_exclusive(dir / "fresh", 0600);
  ::umask(old_mask);
  ASSERT_TRUE(fd);
  ASSERT_TRUE(real_file_ops().write_all_and_sync(fd->get(), bytes_of("hello")));
  fd->reset();
  EXPECT_EQ(read_text(dir / "fresh"), "hello");
  // Masking with perms::all also keeps the set-id and sticky bits in the comparison, so the mode
  // has to be exactly 0600.
  EXPECT_EQ(std::filesystem::status(dir / "fresh").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(CreateExclusive, RefusesAnyExistingName) {
  TempDir dir;
  write_text(dir / "file", "keep");
  std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
  std::filesystem::create_directory(dir / "folder");
  // The folder gives the same error as the file and the link: what counts is that the name is
  // taken, not what kind of thing has it.
  for (const char* name : {"file", "dangling", "folder"}) {
    SCOPED_TRACE(name);
    auto fd = real_file_ops().create_exclusive(dir / name, 0600);
    ASSERT_FALSE(fd);
    EXPECT_EQ(fd.error(), "File exists (os error 17)");
  }
  EXPECT_EQ(read_text(dir / "file"), "keep");
  EXPECT_FALSE(std::filesystem::exists(dir / "nowhere"));  // the link was not followed
}

TEST(SyncDirectory, FlushesAFolderAndReportsAMissingOne) {
  TempDir dir;
  EXPECT_TRUE(real_file_ops().sync_directory(dir.path()));
  auto missing = real_file_ops().sync_directory(dir / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  // An existing path that is no folder must be told apart from a missing one, hence error 20 here
  // and error 2 above.
  write_text(dir / "file", "x");
  EXPECT_EQ(real_file_ops().sync_directory(dir / "file").error(), "Not a directory (os error 20)");
}

TEST(WriteFileAtomic, ReplacesTheContentAndLeavesNoTemporaryFile) {
  TempDir dir;
  write_text(dir / "target", "old content");
  ASSERT_TRUE(real_file_ops().write_file_atomic(dir / "target", bytes_of("new"), 0600));
  EXPECT_EQ(read_text(dir / "target"), "new");
  // Counts what is left in the directory: 1 is the target alone, and a temporary file left beside
  // it would make 2.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);
}

// Replacing works on the name, not on what the name leads to. After the call "target" is a regular
// file with the new content, and the file that the link pointed to keeps its own.
TEST(WriteFileAtomic, ReplacesALinkInsteadOfWritingThroughIt) {
  TempDir dir;
  write_text(dir / "elsewhere", "untouched");
  std::filesystem::create_symlink(dir / "elsewhere", dir / "target");
  ASSERT_TRUE(real_file_ops().write_file_atomic(dir / "target", bytes_of("new"), 0600));
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "target"));
  EXPECT_EQ(read_text(dir / "target"), "new");
  EXPECT_EQ(read_text(dir / "elsewhere"), "untouched");
}

TEST(WriteFileAtomic, KeepsTheOldPermissionBitsWhenAsked) {
  namespace fs = std::filesystem;
  TempDir dir;
  write_text(dir / "kept", "old");
  write_text(dir / "replaced", "old");
  // Both files start as 0604 while the calls below pass 0600. The read bit for others is missing
  // from 0600, so it shows which mode won: "kept" must end as 0604 and "replaced", written with
  // the default argument, as 0600.
  fs::permissions(dir / "kept", fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  fs::permissions(dir / "replaced", fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  ASSERT_TRUE(
      real_file_ops().write_file_atomic(dir / "kept", bytes_of("new"), 0600, FileOps::ModeOfExisting::kKeep));
  ASSERT_TRUE(real_file_ops().write_file_atomic(dir / "replaced", bytes_of("new"), 0600));
  EXPECT_EQ(fs::status(dir / "kept").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  EXPECT_EQ(fs::status(dir / "replaced").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // A new file gets the given mode, whatever is asked of existing ones.
  ASSERT_TRUE(
      real_file_ops().write_file_atomic(dir / "new", bytes_of("new"), 0600, FileOps::ModeOfExisting::kKeep));
  EXPECT_EQ(fs::status(dir / "new").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST(WriteFileAtomic, ReplacesAFileWhoseNameIsAsLongAsNamesGo) {
  TempDir dir;
  // 255 bytes is the longest file name that common Linux file systems take. A temporary name made
  // by adding to the target's name would be too long and fail with ENAMETOOLONG, so the temporary
  // name must not grow with the target's.
  const std::string name(255, 'n');
  write_text(dir / name, "old");
  ASSERT_TRUE(real_file_ops().write_file_atomic(dir / name, bytes_of("new"), 0600));
  EXPECT_EQ(read_text(dir / name), "new");
}

// A file layer whose fsync fails: the old content must survive and no temporary file remain.
class FailingSync : public RealFileOps {
 public:
  // Takes effect because write_file_atomic() calls this virtual step on its own object. The
  // arguments are ignored, so no byte is written before the failure is reported.
  Status<> write_all_and_sync(int, std::span<const std::uint8_t>) override {
    return fail("Input/output error (os error 5)");
  }
};

TEST(WriteFileAtomic, AFailedFlushKeepsTheOldFile) {
  TempDir dir;
  write_text(dir / "target", "old");
  FailingSync ops;
  auto written = ops.write_file_atomic(dir / "target", bytes_of("new"), 0600);
  ASSERT_FALSE(written);
  // The text comes from the overridden step and must reach the caller unchanged, without being
  // masked by an error from the clean-up.
  EXPECT_EQ(written.error(), "Input/output error (os error 5)");
  EXPECT_EQ(read_text(dir / "target"), "old");
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);
}

// A folder with a file, a sub-folder, links to both and a pipe, for the folder-walking calls.
class FolderWalkOps : public ::testing::Test {
 protected:
  // Creates the five entries that the tests below expect by name, then opens the directory holding
  // them. An entry added here also has to be added to the expected map of the listing test.
  void SetUp() override {
    write_text(dir_ / "file", "content");
    std::filesystem::create_directory(dir_ / "sub");
    std::filesystem::create_symlink(dir_ / "file", dir_ / "file-link");
    std::filesystem::create_directory_symlink(dir_ / "sub", dir_ / "sub-link");
    ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
    // AT_FDCWD makes a relative path start at the working directory, as an ordinary open does;
    // later calls pass fd_ instead and give bare entry names.
    auto opened = real_file_ops().open_directory_at(AT_FDCWD, dir_.path(), false);
    ASSERT_TRUE(opened);
    fd_ = std::move(*opened);
  }

  // Declared before fd_ and therefore destroyed after it, so the descriptor goes before the folder
  // it refers to.
  TempDir dir_;
  UniqueFd fd_;
};

TEST_F(FolderWalkOps, OpenDirectoryFollowsAFinalLinkOnlyWhenAsked) {
  struct Case {
    std::string name;
    bool follow;
    std::vector<int> errors;  // empty: opens
  };
  // A link that may not be followed is refused with ELOOP or ENOTDIR, depending on whether the
  // system objects first to the link or to its not being a folder, so either number is accepted.
  // Where following is allowed, "sub-link" opens like "sub" itself.
  const std::vector<Case> cases = {
      {"sub", false, {}},        {"sub", true, {}},
      {"sub-link", true, {}},    {"sub-link", false, {ELOOP, ENOTDIR}},
      {"file", true, {ENOTDIR}}, {"missing", false, {ENOENT}},
  };
  for (const auto& c : cases) {
    auto opened = real_file_ops().open_directory_at(fd_.get(), c.name, c.follow);
    if (c.errors.empty()) {
      EXPECT_TRUE(opened) << c.name;
      continue;
    }
    ASSERT_FALSE(opened) << c.name;
    EXPECT_THAT(c.errors, ::testing::Contains(opened.error().number)) << c.name;
  }
}

TEST_F(FolderWalkOps, ListingGivesEveryEntryButDotsWithItsType) {
  // Names are copied into the map, so nothing depends on how long the view passed to the callback
  // stays valid.
  std::map<std::string, unsigned char> seen;
  auto listed = real_file_ops().list_directory(
      fd_.get(), [&](std::string_view name, unsigned char type) { seen.emplace(std::string(name), type); });
  ASSERT_TRUE(listed);
  const std::map<std::string, unsigned char> expected = {
      {"file", DT_REG}, {"sub", DT_DIR}, {"file-link", DT_LNK}, {"sub-link", DT_LNK}, {"pipe", DT_FIFO}};
  // Equal sizes, together with each seen name being expected, mean that both sets of names are the
  // same; "." or ".." would fail here.
  ASSERT_EQ(seen.size(), expected.size());
  for (const auto& [name, type] : seen) {
    ASSERT_TRUE(expected.contains(name)) << name;
    // Some file systems do not record the type in the directory entry and report DT_UNKNOWN, which
    // is accepted. A caller of list_directory() must be ready for it as well and can ask
    // status_at() for the type.
    if (type != DT_UNKNOWN) {
      EXPECT_EQ(type, expected.at(name)) << name;
    }
  }
}

TEST(FolderListing, ListsMoreEntriesThanOneReadHolds) {
  TempDir dir;
  std::set<std::string> made;
  // Each name has 25 fixed characters, one to four digits and ".md", so the names alone come to
  // 94,890 bytes, enough to need repeated reads of the directory.
  for (int i = 0; i < 3000; ++i) {
    const std::string name = "a-rather-long-entry-name-" + std::to_string(i) + ".md";
    write_text(dir / name, "");
    made.insert(name);
  }
  auto fd = real_file_ops().open_directory_at(AT_FDCWD, dir.path(), true);
  ASSERT_TRUE(fd);
  std::set<std::string> seen;
  ASSERT_TRUE(real_file_ops().list_directory(fd->get(), [&](std::string_view name, unsigned char) {
    // insert() reports false for a name that was already there, which catches an entry delivered
    // twice where two reads meet. The comparison after the walk catches entries that were skipped.
    EXPECT_TRUE(seen.insert(std::string(name)).second) << name;
  }));
  EXPECT_EQ(seen, made);
}

TEST_F(FolderWalkOps, StatusDoesNotFollowAFinalLink) {
  struct Case {
    std::string name;
    mode_t type;  // 0: fails with ENOENT
  };
  const std::vector<Case> cases = {
      {"file", S_IFREG},     {"sub", S_IFDIR},  {"file-link", S_IFLNK},
      {"sub-link", S_IFLNK}, {"pipe", S_IFIFO}, {"missing", 0},
  };
  for (const auto& c : cases) {
    auto info = real_file_ops().status_at(fd_.get(), c.name);
    if (c.type == 0) {
      ASSERT_FALSE(info) << c.name;
      EXPECT_EQ(info.error().number, ENOENT);
      continue;
    }
    ASSERT_TRUE(info) << c.name;
    // S_IFMT strips the permission bits and leaves the file type. A status that followed links
    // would give S_IFREG for "file-link" and S_IFDIR for "sub-link".
    EXPECT_EQ(info->st_mode & S_IFMT, c.type) << c.name;
  }
}

TEST_F(FolderWalkOps, OpenReadRefusesALinkAndNeverWaitsForAPipe) {
  auto file = real_file_ops().open_read_at(fd_.get(), "file");
  ASSERT_TRUE(file);
  char buffer[16] = {};
  // The buffer is larger than the file, so a result of 7 is the whole length of "content" and not
  // a full buffer.
  EXPECT_EQ(::read(file->get(), buffer, sizeof(buffer)), 7);
  EXPECT_EQ(std::string(buffer, 7), "content");

  // Here a link gives ELOOP alone, unlike open_directory_at(), where the demand for a folder can
  // be what fails first.
  auto link = real_file_ops().open_read_at(fd_.get(), "file-link");
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error().number, ELOOP);
  auto missing = real_file_ops().open_read_at(fd_.get(), "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().number, ENOENT);
  EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");
  // Opening a pipe for reading normally blocks until a writer opens it. If that behaviour came
  // back, this line would hang the test instead of failing it.
  EXPECT_TRUE(real_file_ops().open_read_at(fd_.get(), "pipe"));  // returns at once, with no writer
}

// A folder with content is refused, not emptied, and a missing folder is an error, not a quiet
// success. A caller that does not mind either case has to compare the number.
TEST(RemoveEmptyDirectory, RemovesOnlyAnEmptyFolder) {
  TempDir dir;
  std::filesystem::create_directories(dir / "empty");
  std::filesystem::create_directories(dir / "full");
  write_text(dir / "full/x", "x");
  EXPECT_TRUE(real_file_ops().remove_empty_directory(dir / "empty"));
  EXPECT_FALSE(std::filesystem::exists(dir / "empty"));
  auto full = real_file_ops().remove_empty_directory(dir / "full");
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().number, ENOTEMPTY);
  auto missing = real_file_ops().remove_empty_directory(dir / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().number, ENOENT);
}

}  // namespace
}  // namespace noteloom::platform
