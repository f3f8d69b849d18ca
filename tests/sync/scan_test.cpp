/*
 * Runs Engine::scan_local_changes on real files in a temporary vault and compares the records left
 * in SyncState with what the disk holds. Each scan gets a newly built engine over the fixture's
 * one state, so a test can seed records, scan, change files and scan again. Read failures and
 * missing entry types come from FileOps subclasses passed into the engine. To prove that a row was
 * left alone, a test stamps the rows, scans, and then asks which rows lost the stamp.
 */
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "lib/sha256_hex.h"
#include "platform/file_ops.h"
#include "support/temp_dir.h"
#include "sync/engine/engine.h"
#include "sync/engine/sync_scope.h"

namespace noteloom::sync {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

// Listings that give no entry type, as some file systems do: every entry needs a status read.
class TypelessOps : public platform::RealFileOps {
 public:
  Result<Unit, platform::OsError> list_directory(
      int dir_fd, const std::function<void(std::string_view, unsigned char)>& on_entry) override {
    return RealFileOps::list_directory(
        dir_fd, [&](std::string_view name, unsigned char) { on_entry(name, DT_UNKNOWN); });
  }
};

// Fails one operation on one folder or file, chosen by name; everything else is real. With
// `typeless`, listings give no entry type.
class FailingOps : public platform::RealFileOps {
 public:
  // Selects the one call that fails. The match is on the name passed to that call, so an entry of
  // that name fails in whichever folder it lies.
  enum class Step { kOpenFolder, kListFolder, kStatus, kOpenFile };

  FailingOps(Step step, std::string name, int error, bool typeless = false)
      : step_(step), name_(std::move(name)), error_(error), typeless_(typeless) {}

  Result<platform::UniqueFd, platform::OsError> open_directory_at(int parent_fd, const fs::path& name,
                                                                  bool follow) override {
    if (step_ == Step::kOpenFolder && name == name_) return fail(platform::OsError{error_});
    auto opened = RealFileOps::open_directory_at(parent_fd, name, follow);
    // Listing receives only a descriptor, not a name, so the descriptor of the named folder is
    // remembered here for list_directory to recognise.
    if (opened && name == name_) failing_fd_ = opened->get();
    return opened;
  }
  Result<Unit, platform::OsError> list_directory(
      int dir_fd, const std::function<void(std::string_view, unsigned char)>& on_entry) override {
    if (step_ == Step::kListFolder && dir_fd == failing_fd_) return fail(platform::OsError{error_});
    return typeless_ ? typeless_ops_.list_directory(dir_fd, on_entry)
                     : RealFileOps::list_directory(dir_fd, on_entry);
  }
  Result<struct stat, platform::OsError> status_at(int dir_fd, const fs::path& name) override {
    if (step_ == Step::kStatus && name == name_) return fail(platform::OsError{error_});
    return RealFileOps::status_at(dir_fd, name);
  }
  Result<platform::UniqueFd, platform::OsError> open_read_at(int dir_fd, const fs::path& name) override {
    if (step_ == Step::kOpenFile && name == name_) return fail(platform::OsError{error_});
    return RealFileOps::open_read_at(dir_fd, name);
  }

 private:
  Step step_;
  std::string name_;
  int error_;
  bool typeless_;
  TypelessOps typeless_ops_;
  // Negative, so it equals no open descriptor: a listing cannot fail before the named folder has
  // been opened.
  int failing_fd_ = -2;
};

class ScanTest : public ::testing::Test {
 protected:
  // In seconds, while records hold milliseconds, hence the factor of 1000 where a test compares
  // the two.
  static constexpr std::int64_t kPast = 1'600'000'000;

  void SetUp() override {
    auto state = SyncState::open(vault_.path());
    ASSERT_TRUE(state.ok());
    state_ = *state;
  }

  // The records go to the state of vault_ even when another root is given, which lets a test reach
  // the same vault by a different path. The ops object is passed as a raw pointer and has to
  // outlive the engine.
  std::unique_ptr<Engine> engine(platform::FileOps* ops = nullptr, const fs::path& root = {}) {
    auto client = ApiClient::create("http://127.0.0.1:1", "token");
    EXPECT_TRUE(client.ok());
    return std::make_unique<Engine>(root.empty() ? vault_.path() : root, state_, std::move(*client),
                                    keychain::ConnectionMetadata{}, EngineHooks{.file_ops = ops});
  }

  SyncStatus scan(platform::FileOps* ops = nullptr) { return engine(ops)->scan_local_changes(); }

  // Files are dated well in the past, as most of a vault is: a time from the last seconds is not
  // kept in a record (see JustWrittenFilesAreHashedAgainUntilTheirTimeSettles).
  void write(const std::string& path, const std::string& content) {
    write_now(path, content);
    // Must follow the write, which would otherwise set the time back to now.
    set_mtime(path, kPast);
  }
  void write_now(const std::string& path, const std::string& content) {
    fs::create_directories((vault_ / path).parent_path());
    std::ofstream(vault_ / path, std::ios::binary) << content;
  }

  void set_mtime(const std::string& path, std::int64_t seconds) {
    // The first entry is the access time, left as it is; only the modification time changes, with
    // zero nanoseconds.
    const timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (vault_ / path).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  }

  std::map<std::string, FileRecord> records() {
    auto all = state_->all_records();
    EXPECT_TRUE(all.ok());
    std::map<std::string, FileRecord> out;
    // Keyed by path, so comparisons do not depend on the order in which the state returns its
    // rows.
    for (auto& record : *all) out.emplace(record.path, record);
    return out;
  }

  // Stamps every row so that a later write of it shows.
  void stamp_rows() { run_sql("UPDATE files SET updated_at = 1"); }
  // Meaningful only after stamp_rows: a row whose updated_at is no longer 1 was written or
  // inserted since. A deleted row does not show up here.
  std::set<std::string> rewritten_rows() {
    std::set<std::string> out;
    for (const auto& [path, updated_at] : updated_at_by_path()) {
      if (updated_at != 1) out.insert(path);
    }
    return out;
  }

  // The record expected for a file that has never been synced: local hash and time set, no remote
  // hash. It reads the time from disk, so call it after the file has been written and dated.
  FileRecord fresh(const std::string& path, const std::string& content) {
    return FileRecord{path, sha256_hex(content), "", 0, file_mtime_ms(vault_ / path)};
  }

  // Declared before state_, so that on destruction the fixture lets go of the state first and of
  // the folder afterwards.
  TempDir vault_{"scan"};
  std::shared_ptr<SyncState> state_;

 private:
  // Uses a connection of its own to the database file, because updated_at is not part of the
  // FileRecord values the tests compare.
  void run_sql(const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((vault_ / ".noteloom/sync.db").c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  std::map<std::string, std::int64_t> updated_at_by_path() {
    std::map<std::string, std::int64_t> out;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open((vault_ / ".noteloom/sync.db").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT path, updated_at FROM files", -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      // The text pointer is valid only until the next step, so the path is copied into the map at
      // once.
      out.emplace(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), sqlite3_column_int64(stmt, 1));
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
  }
};

TEST_F(ScanTest, ANewPageGetsItsHashAndTime) {
  write("notes/a.md", "# A\n");
  set_mtime("notes/a.md", 1'700'000'000);
  ASSERT_TRUE(scan().ok());
  EXPECT_EQ(records(), (std::map<std::string, FileRecord>{
                           {"notes/a.md", {"notes/a.md", sha256_hex("# A\n"), "", 0, 1'700'000'000'000}}}));
}

TEST_F(ScanTest, OnlyRegularFilesInSyncScopeGetRecords) {
  struct Case {
    std::string path;
    bool recorded;
  };
  // Pages count in ordinary folders, in .trash and in _meta/templates, while _assets also takes
  // other file types. Partial downloads, conflict copies and tool folders stay out. A backslash or
  // a byte sequence that is not valid UTF-8 rules a path out, whether it stands in the file name
  // or in a folder above it.
  const std::vector<Case> files = {
      {"notes/a.md", true},
      {".trash/old.md", true},
      {"_meta/templates/daily.md", true},
      {"_assets/files/id/photo.png", true},
      {"_assets/readme.md", true},
      {"deep/1/2/3/4/5/6/7/8/9/page.md", true},
      {"notes/a.txt", false},
      {"_meta/settings.json", false},
      {".git/x.md", false},
      {"node_modules/p/readme.md", false},
      {".noteloom/x.md", false},
      {"notes/.DS_Store/y.md", false},
      {"_assets/files/id/.noteloom-17.partial", false},
      {"_assets/files/.noteloom-transfer-5.partial", false},
      {"notes/a.conflict-dev-3.md", false},
      {"notes/x.conflict-y.md", false},
      {"notes/a\\b.md", false},
      {"notes/\xff\xfe.md", false},
      {"back\\slash/inner.md", false},
      {"bad \xc3\x28 folder/inner.md", false},
  };
  for (const auto& f : files) write(f.path, "content of " + f.path);
  // These links and the pipe below have names that would qualify, so only their type can keep them
  // out. A plain blocking open of the pipe would also hang, as nothing writes to it.
  fs::create_symlink(vault_ / "notes/a.md", vault_ / "notes/link.md");
  fs::create_directory_symlink(vault_ / "notes", vault_ / "linked");
  fs::create_symlink(vault_ / "notes/a.md", vault_ / "_assets/link.png");
  ASSERT_EQ(::mkfifo((vault_ / "notes/pipe.md").c_str(), 0600), 0);
  std::map<std::string, FileRecord> expected;
  for (const auto& f : files) {
    if (f.recorded) expected.emplace(f.path, fresh(f.path, "content of " + f.path));
  }

  ASSERT_TRUE(scan().ok());
  EXPECT_EQ(records(), expected);

  // The same without entry types from the listing.
  for (const auto& [path, record] : expected) ASSERT_TRUE(state_->remove(path).ok());
  // The records were removed first, since leftovers from the first scan would match without this
  // one writing anything.
  TypelessOps typeless;
  ASSERT_TRUE(scan(&typeless).ok());
  EXPECT_EQ(records(), expected);
}

TEST_F(ScanTest, AVaultFolderThatIsALinkIsFollowed) {
  write("notes/a.md", "a");
  TempDir elsewhere("scan-link");
  fs::create_directory_symlink(vault_.path(), elsewhere / "vault");
  // Only the root may be a link; links inside the vault are skipped, as the test above shows.
  // Record paths stay relative to the root.
  ASSERT_TRUE(engine(nullptr, elsewhere / "vault")->scan_local_changes().ok());
  EXPECT_EQ(records(), (std::map<std::string, FileRecord>{{"notes/a.md", fresh("notes/a.md", "a")}}));
}

TEST_F(ScanTest, ADeletedPageIsMarkedGoneOnceKeepingItsRemoteHash) {
  write("notes/a.md", "a");
  ASSERT_TRUE(state_->upsert({"notes/a.md", sha256_hex("a"), sha256_hex("a"), 12, 5}).ok());
  // This record is already in the gone form, with no local hash and time 0, and has no file, so
  // neither scan has a reason to change it.
  ASSERT_TRUE(state_->upsert({"notes/old.md", "", "remote", 3, 0}).ok());
  fs::remove(vault_ / "notes/a.md");

  ASSERT_TRUE(scan().ok());
  // Going missing clears the local hash and the time, while the remote hash and the 12 survive.
  const FileRecord gone{"notes/a.md", "", sha256_hex("a"), 12, 0};
  EXPECT_EQ(records()["notes/a.md"], gone);

  // A second scan finds the page still missing and must not write the same gone record again.
  stamp_rows();
  ASSERT_TRUE(scan().ok());
  EXPECT_EQ(records()["notes/a.md"], gone);
  EXPECT_EQ(records()["notes/old.md"], (FileRecord{"notes/old.md", "", "remote", 3, 0}));
  EXPECT_TRUE(rewritten_rows().empty());
}

TEST_F(ScanTest, UnchangedFilesAreNotWrittenAndATouchedOneIsRehashed) {
  write("notes/a.md", "a");
  write("notes/b.md", "b");
  // The hash is right but the time is 0, so the scan has to fill in the time without losing "r"
  // and 4.
  ASSERT_TRUE(state_->upsert({"notes/b.md", sha256_hex("b"), "r", 4, 0}).ok());
  ASSERT_TRUE(scan().ok());
  EXPECT_EQ(records()["notes/b.md"],
            (FileRecord{"notes/b.md", sha256_hex("b"), "r", 4, file_mtime_ms(vault_ / "notes/b.md")}));

  stamp_rows();
  ASSERT_TRUE(scan().ok());
  EXPECT_TRUE(rewritten_rows().empty());

  // Same content under a new time: the row is rewritten for its time, and the hash comes out as
  // before.
  set_mtime("notes/a.md", 1'650'000'000);
  ASSERT_TRUE(scan().ok());
  EXPECT_EQ(rewritten_rows(), (std::set<std::string>{"notes/a.md"}));
  EXPECT_EQ(records()["notes/a.md"], (FileRecord{"notes/a.md", sha256_hex("a"), "", 0, 1'650'000'000'000}));
}

// A save within the same clock tick as the scan's read keeps the file's time: a record that took
// that time would hide the save from every later scan.
TEST_F(ScanTest, JustWrittenFilesAreHashedAgainUntilTheirTimeSettles) {
  write_now("notes/a.md", "first");
  const std::int64_t recent = file_mtime_ms(vault_ / "notes/a.md");
  ASSERT_TRUE(scan().ok());
  // The hash is stored but the time stays 0, which cannot match the file's time, so the next scan
  // has to read the file again.
  EXPECT_EQ(records()["notes/a.md"], (FileRecord{"notes/a.md", sha256_hex("first"), "", 0, 0}));

  write_now("notes/a.md", "second");
  // Gives the second save the first one's time by splitting milliseconds into seconds and
  // nanoseconds: 1'700'000'000'123 becomes 1'700'000'000 s and 123'000'000 ns.
  const timespec same_tick[2] = {{0, UTIME_OMIT}, {recent / 1000, (recent % 1000) * 1'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (vault_ / "notes/a.md").c_str(), same_tick, 0), 0);
  ASSERT_TRUE(scan().ok());
  EXPECT_EQ(records()["notes/a.md"].local_hash, sha256_hex("second"));

  set_mtime("notes/a.md", kPast);
  ASSERT_TRUE(scan().ok());
  EXPECT_EQ(records()["notes/a.md"].mtime, kPast * 1000);
}

TEST_F(ScanTest, ARecordWithAnEmptyLocalHashIsHashedAgain) {
  write("notes/a.md", "a");
  // The recorded time equals the file's, so the empty hash is the only reason left to read the
  // file.
  ASSERT_TRUE(state_->upsert({"notes/a.md", "", "r", 2, file_mtime_ms(vault_ / "notes/a.md")}).ok());
  ASSERT_TRUE(scan().ok());
  EXPECT_EQ(records()["notes/a.md"].local_hash, sha256_hex("a"));
  EXPECT_EQ(records()["notes/a.md"].remote_hash, "r");
}

TEST_F(ScanTest, PathsUnderAPendingMoveAreLeftAlone) {
  write("a/x.md", "changed");
  write("b/y.md", "new");
  // "ab" begins with the letters of "a" but is not below it, so a plain string prefix test would
  // wrongly leave this page out.
  write("ab/z.md", "outside");
  ASSERT_TRUE(state_->upsert({"a/x.md", "old", "old", 1, 1}).ok());
  ASSERT_TRUE(state_->upsert({"b/gone.md", "h", "h", 1, 1}).ok());
  auto move = state_->begin_folder_move("owner", "a", "b");
  ASSERT_TRUE(move.ok());
  // In this phase both ends of the move are off limits: a/x.md is not rehashed, b/gone.md is not
  // marked gone, and b/y.md gets no record.
  ASSERT_TRUE(state_->folder_move_phase(*move, "local", std::nullopt).ok());

  stamp_rows();
  ASSERT_TRUE(scan().ok());
  EXPECT_EQ(rewritten_rows(), (std::set<std::string>{"ab/z.md"}));
  const auto after = records();
  EXPECT_EQ(after.at("a/x.md"), (FileRecord{"a/x.md", "old", "old", 1, 1}));
  EXPECT_EQ(after.at("b/gone.md"), (FileRecord{"b/gone.md", "h", "h", 1, 1}));
  EXPECT_FALSE(after.contains("b/y.md"));

  // Once the cloud has taken the move, the folders are scanned like any other.
  ASSERT_TRUE(state_->folder_move_phase(*move, "remote", "{}").ok());
  ASSERT_TRUE(scan().ok());
  EXPECT_EQ(records().at("a/x.md").local_hash, sha256_hex("changed"));
  EXPECT_EQ(records().at("b/gone.md").local_hash, "");
  EXPECT_TRUE(records().contains("b/y.md"));
}

TEST_F(ScanTest, RecordsBelowAFolderThatCannotBeReadAreKept) {
  struct Case {
    FailingOps::Step step;
    int error;
    bool typeless;
  };
  // The status failure needs a listing without types: only then does the scan have to ask for the
  // status of "locked" to learn that it is a folder.
  const std::vector<Case> cases = {
      {FailingOps::Step::kOpenFolder, EACCES, false}, {FailingOps::Step::kOpenFolder, EMFILE, false},
      {FailingOps::Step::kOpenFolder, ELOOP, true},   {FailingOps::Step::kListFolder, EACCES, false},
      {FailingOps::Step::kListFolder, EIO, false},    {FailingOps::Step::kStatus, EIO, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.step)) + " " + std::to_string(c.error));
    // Each round rebuilds the files and puts the records back to the same stale values, so no case
    // leans on the one before.
    fs::remove_all(vault_ / "locked");
    write("locked/here.md", "here");
    write("locked/inner/deep.md", "deep");
    write("open/page.md", "page");
    ASSERT_TRUE(state_->upsert({"locked/here.md", "h1", "h1", 1, 1}).ok());
    // Has no file on disk. If the scan took the unreadable folder for an empty one, this record
    // would be marked gone.
    ASSERT_TRUE(state_->upsert({"locked/gone.md", "h2", "h2", 1, 1}).ok());
    ASSERT_TRUE(state_->upsert({"locked/inner/deep.md", "h3", "h3", 1, 1}).ok());
    ASSERT_TRUE(state_->upsert({"open/gone.md", "h4", "h4", 1, 1}).ok());
    stamp_rows();

    FailingOps ops(c.step, "locked", c.error, c.typeless);
    ASSERT_TRUE(scan(&ops).ok());
    const auto after = records();
    EXPECT_EQ(after.at("locked/here.md"), (FileRecord{"locked/here.md", "h1", "h1", 1, 1}));
    EXPECT_EQ(after.at("locked/gone.md"), (FileRecord{"locked/gone.md", "h2", "h2", 1, 1}));
    EXPECT_EQ(after.at("locked/inner/deep.md"), (FileRecord{"locked/inner/deep.md", "h3", "h3", 1, 1}));
    // The failure stays within its folder: in the readable sibling, a missing page is still marked
    // gone and a new one recorded.
    EXPECT_EQ(after.at("open/gone.md").local_hash, "");
    EXPECT_EQ(after.at("open/page.md"), fresh("open/page.md", "page"));
    // Without this the next round would find the record already correct and prove nothing about
    // that scan.
    ASSERT_TRUE(state_->remove("open/page.md").ok());
  }
}

TEST_F(ScanTest, AFileWhoseStatusCannotBeReadIsKept) {
  write("notes/a.md", "a");
  ASSERT_TRUE(state_->upsert({"notes/a.md", "h", "h", 1, 1}).ok());
  FailingOps ops(FailingOps::Step::kStatus, "a.md", EIO);
  ASSERT_TRUE(scan(&ops).ok());
  // An entry that is listed but whose status fails is neither gone nor changed, so the old hash
  // and time both stay.
  EXPECT_EQ(records().at("notes/a.md"), (FileRecord{"notes/a.md", "h", "h", 1, 1}));
}

TEST_F(ScanTest, AFolderThatIsReallyGoneMarksItsRecordsGone) {
  ASSERT_TRUE(state_->upsert({"removed/a.md", "h", "h", 1, 1}).ok());
  // ENOENT is the one open error here that counts as absence. With EACCES, as in the cases above,
  // the same record would have been kept.
  FailingOps ops(FailingOps::Step::kOpenFolder, "removed", ENOENT);
  write("removed/a.md", "a");  // seen as vanished because opening says it does not exist
  ASSERT_TRUE(scan(&ops).ok());
  EXPECT_EQ(records().at("removed/a.md"), (FileRecord{"removed/a.md", "", "h", 1, 0}));
}

TEST_F(ScanTest, AFileThatCannotBeOpenedIsLeftForTheNextScan) {
  write("notes/new.md", "new");
  write("notes/known.md", "known");
  ASSERT_TRUE(state_->upsert({"notes/known.md", "h", "r", 1, 1}).ok());
  stamp_rows();

  FailingOps new_fails(FailingOps::Step::kOpenFile, "new.md", EACCES);
  // One file that cannot be opened does not fail the scan, and its neighbour is still hashed.
  ASSERT_TRUE(scan(&new_fails).ok());
  EXPECT_FALSE(records().contains("notes/new.md"));
  EXPECT_EQ(records().at("notes/known.md"), (FileRecord{"notes/known.md", sha256_hex("known"), "r", 1,
                                                        file_mtime_ms(vault_ / "notes/known.md")}));

  // Puts the stale record back. After the scan above its time matches the file, so the next scan
  // would have no cause to open it. The stamp has to come after this write.
  ASSERT_TRUE(state_->upsert({"notes/known.md", "h", "r", 1, 1}).ok());
  stamp_rows();
  FailingOps known_fails(FailingOps::Step::kOpenFile, "known.md", EACCES);
  ASSERT_TRUE(scan(&known_fails).ok());
  EXPECT_EQ(records().at("notes/known.md"), (FileRecord{"notes/known.md", "h", "r", 1, 1}));
  EXPECT_EQ(records().at("notes/new.md"), fresh("notes/new.md", "new"));
  EXPECT_EQ(rewritten_rows(), (std::set<std::string>{"notes/new.md"}));
}

TEST_F(ScanTest, AnUnreadableVaultFolderFailsWithIoAndChangesNothing) {
  // There is no file for this record, so a scan that treated the unreadable root as empty would
  // mark it gone.
  ASSERT_TRUE(state_->upsert({"notes/a.md", "h", "h", 1, 1}).ok());
  stamp_rows();

  const auto missing = engine(nullptr, vault_ / "missing")->scan_local_changes();
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind(), SyncErrorKind::kIo);
  EXPECT_EQ(missing.error().display_text(), "io error: The vault folder " + (vault_ / "missing").string() +
                                                " cannot be read: No such file or directory (os error 2)");

  write("notes/b.md", "b");
  class FailingRootListing : public platform::RealFileOps {
   public:
    Result<Unit, platform::OsError> list_directory(
        int dir_fd, const std::function<void(std::string_view, unsigned char)>& on_entry) override {
      // The real entries are delivered before the error is reported. The scan has therefore
      // already seen notes when the listing fails, and must still record nothing.
      if (auto listed = RealFileOps::list_directory(dir_fd, on_entry); !listed) return listed;
      return fail(platform::OsError{EIO});
    }
  } failing;
  const auto unlisted = scan(&failing);
  ASSERT_FALSE(unlisted.ok());
  EXPECT_EQ(unlisted.error().kind(), SyncErrorKind::kIo);

  // Neither failed scan marked a.md gone, and b.md, which is on disk by the second one, got no
  // record.
  EXPECT_EQ(records(), (std::map<std::string, FileRecord>{{"notes/a.md", {"notes/a.md", "h", "h", 1, 1}}}));
  EXPECT_TRUE(rewritten_rows().empty());
}

TEST_F(ScanTest, ManyFoldersAreHashedInBatches) {
  std::map<std::string, FileRecord> expected;
  for (int folder = 0; folder < 150; ++folder) {
    for (int file = 0; file < 3; ++file) {
      const std::string path = "f" + std::to_string(folder) + "/p" + std::to_string(file) + ".md";
      // Sizes run from 0 bytes for f0/p0.md to 149 * 997 + 2 = 148'555 for f149/p2.md. No two of
      // the 450 files have the same length, so a hash stored under the wrong path would show.
      const std::string content(static_cast<std::size_t>(folder * 997 + file), 'x');
      write(path, content);
      expected.emplace(path, fresh(path, content));
    }
  }
  ASSERT_TRUE(scan().ok());
  EXPECT_EQ(records(), expected);
}

}  // namespace
}  // namespace noteloom::sync
