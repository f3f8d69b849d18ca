// Blocked extensions, MIME types, the attachment path resolver and the file hash.
#include "attachment_files/attachment_paths.h"

#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "attachment_files/file_hash.h"
#include "platform/placeholder.h"

namespace noteloom::attachment_files {
namespace {
namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    static int counter = 0;
    base_ = fs::temp_directory_path() /
            ("noteloom-attach-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::remove_all(base_);
    fs::create_directories(base_ / "vault");
  }
  ~TempDir() { fs::remove_all(base_); }
  fs::path vault() const { return base_ / "vault"; }
  fs::path base() const { return base_; }
  fs::path write(const std::string& relative, const std::string& content) const {
    const fs::path path = vault() / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

 private:
  fs::path base_;
};

TEST(Blocked, Table) {
  for (const char* path :
       {"report.SH", "a/b/Tool.app", "x.exe", "y.DMG", "p.pkg", "m.msi", "z.zsh", "b.bat", "c.cmd", "s.ps1",
        "j.jar", "k.bash", "l.scpt", "run.command", "flow.workflow", "dir/x.sh/"}) {
    EXPECT_TRUE(blocked(path)) << path;
  }
  for (const char* path : {"archive.tar.gz", "Makefile", ".env", ".sh", "notes.md", "x.shx", "a.sh/b", "",
                           "x.", "bad.\xFFsh", "a/.."}) {
    EXPECT_FALSE(blocked(path)) << path;
  }
}

TEST(Mime, Table) {
  struct Case {
    const char* path;
    const char* type;
  };
  for (const Case& c :
       {Case{"photo.JPG", "image/jpeg"}, Case{"script.ts", "text/plain"},
        Case{"notes.markdown", "application/octet-stream"}, Case{"Makefile", "application/octet-stream"},
        Case{"a.md", "text/plain"}, Case{"d.csv", "text/csv"}, Case{"d.tsv", "text/tab-separated-values"},
        Case{"p.HTM", "text/html"}, Case{"j.json", "application/json"}, Case{"f.pdf", "application/pdf"},
        Case{"i.svg", "image/svg+xml"}, Case{"i.heic", "image/heic"}, Case{"s.m4a", "audio/mp4"},
        Case{"v.mov", "video/quicktime"}, Case{"z.zip", "application/zip"},
        Case{"w.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        Case{"x.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        Case{".png", "application/octet-stream"}, Case{"a.p\xFFng", "application/octet-stream"}}) {
    EXPECT_EQ(mime(c.path), c.type) << c.path;
  }
}

TEST(Resolved, AcceptsPlainPathsInsideTheVault) {
  TempDir dir;
  dir.write("a/b.png", "png");
  for (const char* path : {"a/b.png", "a/./b.png", "a//b.png"}) {
    auto path_result = resolved(dir.vault(), path);
    ASSERT_TRUE(path_result.ok()) << path << ": " << path_result.error();
    EXPECT_EQ(*path_result, fs::canonical(dir.vault() / "a/b.png"));
  }
}

TEST(Resolved, Refusals) {
  TempDir dir;
  dir.write("a/b.png", "png");
  std::ofstream(dir.base() / "secret.png") << "secret";
  fs::create_symlink(dir.base() / "secret.png", dir.vault() / "link.png");
  fs::create_directory_symlink(dir.base(), dir.vault() / "up");
  const fs::path cloud = dir.write("cloud.png", "");
  ASSERT_EQ(::setxattr(cloud.c_str(), platform::kPlaceholderAttribute, "1", 1, 0), 0);
  struct Case {
    std::string path;
    std::string error;
  };
  for (const Case& c :
       {Case{"../x.png", "Invalid attachment path"}, Case{"a\\b.png", "Invalid attachment path"},
        Case{"./a.png", "Invalid attachment path"}, Case{".", "Invalid attachment path"},
        Case{"", "Invalid attachment path"}, Case{"/etc/passwd", "Invalid attachment path"},
        Case{"a/../a/b.png", "Invalid attachment path"}, Case{"link.png", "Attachment is outside this vault"},
        Case{"up/secret.png", "Attachment is outside this vault"},
        Case{"a", "Attachment is outside this vault"},
        Case{"a/missing.png", "This attachment has not downloaded yet"},
        Case{"cloud.png", "This attachment has not downloaded yet"}}) {
    auto result = resolved(dir.vault(), c.path);
    ASSERT_FALSE(result.ok()) << c.path;
    EXPECT_EQ(result.error(), c.error) << c.path;
  }
  EXPECT_EQ(resolved(dir.base() / "no-vault", "a.png").error(), "The vault is unavailable");
}

TEST(HashFile, EmptyFileAndKnownContent) {
  TempDir dir;
  EXPECT_EQ(*hash_file(dir.write("empty", "")),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(*hash_file(dir.write("abc", "abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(HashFile, StreamsAcrossBlockBoundaries) {
  TempDir dir;
  // 64 KiB + 1 bytes of 'a': crosses one block boundary.
  const std::string content(65537, 'a');
  auto hash = hash_file(dir.write("big", content));
  ASSERT_TRUE(hash.ok());
  EXPECT_EQ(hash->size(), 64u);
  EXPECT_NE(*hash, *hash_file(dir.write("big2", std::string(65536, 'a'))));
  // The same bytes hash the same whichever way they were written.
  EXPECT_EQ(*hash, *hash_file(dir.write("big3", content)));
}

TEST(HashFile, Errors) {
  TempDir dir;
  EXPECT_EQ(hash_file(dir.vault() / "missing").error(), "No such file or directory (os error 2)");
  EXPECT_EQ(hash_file(dir.vault()).error(), "Is a directory (os error 21)");
}

}  // namespace
}  // namespace noteloom::attachment_files
