// Saves under a full disk, an I/O error, the file-size limit, a failing rename or flush: every
// write of a user file leaves the old bytes (or, for a new file, no file) and no temporary file,
// and reports the system's sentence.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "vault/favorites.h"
#include "vault/guarded_writes.h"
#include "vault/settings_file.h"
#include "vault/vault_files.h"
#include "vault_writes_support.h"

namespace noteloom::vault {
namespace {

namespace fs = std::filesystem;
using noteloom::testing::names_in;

// The real file system with one fault: the n-th 4 KiB write of a file's bytes fails with an error
// after part of the file is on disk, or the file's flush, the rename, the link or the folder
// flush fails.
class FaultyFileOps : public platform::RealFileOps {
 public:
  enum class Fault { kWrite, kFileFlush, kRename, kLink, kFolderFlush };
  FaultyFileOps(Fault fault, int error, int failing_write = 1)
      : fault_(fault), error_(error), failing_write_(failing_write) {}

  Status<> write_all_and_sync(int fd, std::span<const std::uint8_t> bytes) override {
    if (fault_ == Fault::kWrite) {
      constexpr std::size_t kChunk = 4096;
      int write = 0;
      for (std::size_t done = 0; done < bytes.size(); done += kChunk) {
        if (++write == failing_write_) return failure();
        const std::size_t size = std::min(kChunk, bytes.size() - done);
        if (::write(fd, bytes.data() + done, size) != static_cast<ssize_t>(size)) return failure();
      }
      return failure();  // a short file: the fault hits its last write
    }
    if (fault_ == Fault::kFileFlush) {
      (void)::write(fd, bytes.data(), bytes.size());
      return failure();
    }
    return RealFileOps::write_all_and_sync(fd, bytes);
  }
  Status<> rename_replace(const fs::path& from, const fs::path& to) override {
    return fault_ == Fault::kRename ? failure() : RealFileOps::rename_replace(from, to);
  }
  Status<> hard_link_no_replace(const fs::path& from, const fs::path& to) override {
    return fault_ == Fault::kLink ? failure() : RealFileOps::hard_link_no_replace(from, to);
  }
  Status<> sync_directory(const fs::path& dir) override {
    return fault_ == Fault::kFolderFlush ? failure() : RealFileOps::sync_directory(dir);
  }

  std::string error_text() const { return platform::os_error_text(error_); }

 private:
  Failure<std::string> failure() const { return fail(error_text()); }

  Fault fault_;
  int error_;
  int failing_write_;
};

// One write of a user file: what it replaces, and how it is called with a set of file operations.
struct Save {
  const char* name;
  const char* file;  // vault-relative
  bool creates;      // a new file (create_page*): no old bytes, no file after a failure
  std::function<Status<>(const fs::path& vault, const std::string& bytes, platform::FileOps& ops)> run;
  const char* prefix;       // what comes before the system's sentence
  const char* link_prefix;  // the same when a new file's link fails
};

std::vector<Save> saves() {
  return {
      {"write_page", "notes/a.md", false,
       [](const fs::path& v, const std::string& b, platform::FileOps& ops) {
         return write_page(v, "notes/a.md", b, ops);
       },
       "Failed to write file: ", nullptr},
      {"write_settings", "_meta/settings.json", false,
       [](const fs::path& v, const std::string& b, platform::FileOps& ops) {
         return write_settings(v, b, ops);
       },
       "", nullptr},
      {"set_favorites", "_meta/favorites.json", false,
       [](const fs::path& v, const std::string& b, platform::FileOps& ops) {
         return set_favorites(v, {b.substr(0, b.size() / 2), b.substr(b.size() / 2)}, ops);
       },
       "", nullptr},
      {"toggle_favorite", "_meta/favorites.json", false,
       [](const fs::path& v, const std::string& b, platform::FileOps& ops) -> Status<> {
         auto toggled = toggle_favorite(v, b, ops);
         if (!toggled) return toggled.failure();
         return ok_status();
       },
       "", nullptr},
      {"write_binary_file", "_assets/cover.png", false,
       [](const fs::path& v, const std::string& b, platform::FileOps& ops) {
         return write_binary_file(v, "_assets/cover.png", std::vector<std::uint8_t>(b.begin(), b.end()), ops);
       },
       "Failed to write file: ", nullptr},
      {"create_page_content", "notes/new.md", true,
       [](const fs::path& v, const std::string& b, platform::FileOps& ops) {
         return create_page_content(v, "notes/new.md", b, ops);
       },
       "", "Page already exists or cannot be created: "},
      {"create_page", "notes/created.md", true,
       [](const fs::path& v, const std::string& b, platform::FileOps& ops) {
         return create_page(v, "notes/created.md", b, ops);
       },
       "Failed to write new page: ", "Failed to create file: "},
  };
}

class DurableWrites : public testing::WritesTest {
 public:
  // Lays out every file a save replaces with its old bytes.
  void lay_out() {
    put("notes/a.md", old_page_);
    put("_meta/settings.json", "{\"theme\":\"light\"}");
    put("_meta/favorites.json", "[\n  \"notes/a.md\"\n]");
    put("_assets/cover.png", "old picture");
    folder("notes");
  }
  // A new text large enough to take many writes.
  static std::string big_text() { return std::string(300 * 1024, 'n'); }

  const std::string old_page_ = "---\ntitle: A\n---\n\nthe old page\n";
};

TEST_F(DurableWrites, AFailureKeepsTheOldBytesAndLeavesNoTemporaryFile) {
  struct FaultCase {
    const char* what;
    FaultyFileOps::Fault fault;
    int error;
    int failing_write;
  };
  const FaultCase faults[] = {
      {"ENOSPC at the first write", FaultyFileOps::Fault::kWrite, ENOSPC, 1},
      {"ENOSPC at the 40th write", FaultyFileOps::Fault::kWrite, ENOSPC, 40},
      {"EIO at the 3rd write", FaultyFileOps::Fault::kWrite, EIO, 3},
      {"EFBIG at the 17th write", FaultyFileOps::Fault::kWrite, EFBIG, 17},
      {"a failing file flush", FaultyFileOps::Fault::kFileFlush, EIO, 0},
      {"a failing rename", FaultyFileOps::Fault::kRename, EIO, 0},
      {"a failing link", FaultyFileOps::Fault::kLink, EIO, 0},
  };
  for (const Save& save : saves()) {
    for (const FaultCase& f : faults) {
      // A replaced file never takes the link step, nor a new file the rename step.
      if ((f.fault == FaultyFileOps::Fault::kLink) != save.creates &&
          (f.fault == FaultyFileOps::Fault::kLink || f.fault == FaultyFileOps::Fault::kRename)) {
        continue;
      }
      SCOPED_TRACE(std::string(save.name) + ", " + f.what);
      fs::remove_all(vault());
      fs::create_directories(vault());
      lay_out();
      const fs::path target = vault() / save.file;
      const std::string before = fs::exists(target) ? read(save.file) : std::string();
      const auto names_before = names_in(target.parent_path());

      FaultyFileOps ops(f.fault, f.error, f.failing_write);
      auto saved = save.run(vault(), big_text(), ops);
      ASSERT_FALSE(saved);
      EXPECT_NE(saved.error().find(ops.error_text()), std::string::npos) << saved.error();
      const char* prefix = f.fault == FaultyFileOps::Fault::kLink ? save.link_prefix : save.prefix;
      EXPECT_EQ(saved.error().rfind(prefix, 0), 0u) << saved.error();
      if (save.creates) {
        EXPECT_FALSE(fs::exists(target));
      } else {
        EXPECT_EQ(read(save.file), before);
      }
      EXPECT_EQ(names_in(target.parent_path()), names_before);
    }
  }
}

TEST_F(DurableWrites, AFailedFolderFlushAfterTheRenameIsReportedWithTheNewBytesInPlace) {
  lay_out();
  FaultyFileOps ops(FaultyFileOps::Fault::kFolderFlush, EIO);
  auto saved = write_page(vault(), "notes/a.md", "new", ops);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Failed to write file: Input/output error (os error 5)");
  EXPECT_EQ(read("notes/a.md"), "new");
  EXPECT_EQ(names_in(vault() / "notes"), std::vector<std::string>{"a.md"});
}

TEST_F(DurableWrites, AReplacedFileKeepsItsPermissionBits) {
  lay_out();
  fs::permissions(vault() / "notes/a.md",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(write_page(vault(), "notes/a.md", "new"));
  EXPECT_EQ(fs::status(vault() / "notes/a.md").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(write_page(vault(), "notes/fresh.md", "new"));
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(static_cast<mode_t>(fs::status(vault() / "notes/fresh.md").permissions() & fs::perms::all),
            0666 & ~mask);
}

TEST_F(DurableWrites, AFileSizeLimitFailsTheSaveInsteadOfEndingTheProcess) {
  lay_out();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // As the app does at start-up: the write returns EFBIG instead of the signal ending it.
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{64 * 1024, 64 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto saved = write_page(vault(), "notes/a.md", big_text());
    const bool ok = !saved && saved.error() == "Failed to write file: File too large (os error 27)" &&
                    read("notes/a.md") == old_page_ &&
                    names_in(vault() / "notes") == std::vector<std::string>{"a.md"};
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the save ended the process with signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A real small file system: the disk fills up in the middle of each save.
TEST_F(DurableWrites, AFullDiskKeepsEveryOldFile) {
  noteloom::testing::TempDir mount_point{"tmpfs"};
  if (::mount("tmpfs", mount_point.path().c_str(), "tmpfs", 0, "size=2m") != 0) {
    GTEST_SKIP() << "A 2 MiB tmpfs cannot be mounted here (" << std::strerror(errno)
                 << "); the fault-injection test covers the same paths.";
  }
  struct Unmount {
    const fs::path& path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{mount_point.path()};
  const fs::path v = mount_point.path() / "vault";
  fs::create_directories(v / "notes");
  const std::string old_page(900 * 1024, 'o');
  std::ofstream(v / "notes/a.md", std::ios::binary) << old_page;
  fs::create_directories(v / "_meta");
  std::ofstream(v / "_meta/settings.json", std::ios::binary) << "{\"theme\":\"light\"}";
  std::ofstream(v / "_meta/favorites.json", std::ios::binary) << "[]";

  const std::string huge(1200 * 1024, 'n');
  auto page = write_page(v, "notes/a.md", huge);
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error(), "Failed to write file: No space left on device (os error 28)");
  EXPECT_EQ(noteloom::testing::read_text(v / "notes/a.md"), old_page);

  auto settings = write_settings(v, "{\"pad\":\"" + huge + "\"}");
  ASSERT_FALSE(settings);
  EXPECT_EQ(noteloom::testing::read_text(v / "_meta/settings.json"), "{\"theme\":\"light\"}");

  auto favorites = set_favorites(v, {huge});
  ASSERT_FALSE(favorites);
  EXPECT_EQ(noteloom::testing::read_text(v / "_meta/favorites.json"), "[]");

  auto created = create_page_content(v, "notes/new.md", huge);
  ASSERT_FALSE(created);
  EXPECT_FALSE(fs::exists(v / "notes/new.md"));

  EXPECT_EQ(names_in(v / "notes"), std::vector<std::string>{"a.md"});
  EXPECT_EQ(names_in(v / "_meta"), (std::vector<std::string>{"favorites.json", "settings.json"}));
  // With room again, the same save goes through.
  ASSERT_TRUE(write_page(v, "notes/a.md", "small"));
  EXPECT_EQ(noteloom::testing::read_text(v / "notes/a.md"), "small");
}

}  // namespace
}  // namespace noteloom::vault
