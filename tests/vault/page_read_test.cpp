// Reading a page, including cloud placeholders downloaded by the configured program.
#include "vault/page_read.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <filesystem>
#include <fstream>

#include "platform/placeholder.h"
#include "vault_fixture.h"

namespace noteloom::vault {
namespace {
namespace fs = std::filesystem;

constexpr const char* kStillPlaceholder =
    "Failed to read file: this file is stored as a cloud placeholder and is not downloaded locally yet.";

// A short wait so the failing cases do not take five seconds each.
constexpr PlaceholderWait kQuickWait{20, std::chrono::milliseconds(1)};

// Points NOTELOOM_PLACEHOLDER_DOWNLOAD at a shell script for the life of the object.
class DownloadProgram {
 public:
  DownloadProgram(const fs::path& dir, const std::string& body) : script_(dir / "download.sh") {
    std::ofstream(script_) << "#!/bin/sh\n" << body;
    fs::permissions(script_, fs::perms::owner_all);
    ::setenv(platform::kPlaceholderDownloadVariable, script_.c_str(), 1);
  }
  ~DownloadProgram() { ::unsetenv(platform::kPlaceholderDownloadVariable); }

 private:
  fs::path script_;
};

void make_placeholder(const fs::path& path) {
  ASSERT_EQ(::setxattr(path.c_str(), platform::kPlaceholderAttribute, "1", 1, 0), 0);
}

TEST(ReadPage, ReturnsTheTextAndHeader) {
  testing::TempVault vault;
  vault.write("notes/a.md", "---\ntitle: Alpha\n---\nBody");
  auto page = read_page_blocking(vault.root(), "notes/a.md");
  ASSERT_TRUE(page.ok()) << page.error();
  EXPECT_EQ(page->path, "notes/a.md");
  EXPECT_EQ(page->content, "---\ntitle: Alpha\n---\nBody");
  ASSERT_TRUE(page->frontmatter.has_value());
  EXPECT_EQ(page->frontmatter->title, "Alpha");

  vault.write("plain.md", "no header\r\n");
  auto plain = read_page_blocking(vault.root(), "plain.md");
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain->content, "no header\r\n");
  EXPECT_EQ(to_json(*plain),
            Json::parse(R"({"path":"plain.md","content":"no header\r\n","frontmatter":null})"));
}

TEST(ReadPage, Errors) {
  testing::TempVault vault;
  fs::create_directories(vault.root() / "folder");
  vault.write("bad.md", "ok \xC3\x28");
  vault.write("../secret.md", "secret");
  fs::create_directory_symlink(vault.root() / "folder", vault.root() / "folder-link");
  struct Case {
    std::string page;
    std::string error;
  };
  for (const Case& c : {Case{"missing.md", "Failed to read file: file does not exist"},
                        Case{"nowhere/missing.md", "Failed to read file: file does not exist"},
                        Case{"folder", "Failed to read file: path is not a file"},
                        Case{"folder-link", "Failed to read file: path is not a file"},
                        Case{"bad.md", "Failed to read file: stream did not contain valid UTF-8"}}) {
    auto page = read_page_blocking(vault.root(), c.page);
    ASSERT_FALSE(page.ok()) << c.page;
    EXPECT_EQ(page.error(), c.error) << c.page;
  }
  for (const std::string& refused :
       std::vector<std::string>{"../secret.md", (vault.base() / "secret.md").string()}) {
    auto page = read_page_blocking(vault.root(), refused);
    ASSERT_FALSE(page.ok()) << refused;
    EXPECT_EQ(page.error().rfind("Failed to read file: ", 0), 0u);
    EXPECT_EQ(page.error().find("secret"), std::string::npos);
  }
}

TEST(ReadPage, DownloadsAPlaceholderOnce) {
  testing::TempVault vault;
  const fs::path page = vault.write("cloud.md", "---\ntitle: Cloud\n---\n");
  make_placeholder(page);
  DownloadProgram program(vault.base(), "echo run >> \"" + (vault.base() / "runs").string() +
                                            "\"\n"
                                            "setfattr -x user.noteloom.dataless \"$1\"\n");
  auto read = read_page_blocking(vault.root(), "cloud.md", kQuickWait);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->frontmatter->title, "Cloud");
  std::ifstream runs(vault.base() / "runs");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(runs), {}), "run\n");
}

TEST(ReadPage, PlaceholderThatStaysFailsWithTheProgramsMessage) {
  testing::TempVault vault;
  make_placeholder(vault.write("cloud.md", "x"));
  DownloadProgram program(vault.base(), "echo '  no space left \xFF ' >&2\nexit 3\n");
  auto read = read_page_blocking(vault.root(), "cloud.md", kQuickWait);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), std::string(kStillPlaceholder) + " Linux said: no space left \xEF\xBF\xBD");
}

TEST(ReadPage, PlaceholderThatStaysAfterASilentSuccessFailsWithoutDetail) {
  testing::TempVault vault;
  make_placeholder(vault.write("cloud.md", "x"));
  DownloadProgram program(vault.base(), "echo 'ignored because the status is zero' >&2\nexit 0\n");
  EXPECT_EQ(read_page_blocking(vault.root(), "cloud.md", kQuickWait).error(), kStillPlaceholder);
}

TEST(ReadPage, PlaceholderWithoutADownloadProgramFails) {
  testing::TempVault vault;
  make_placeholder(vault.write("cloud.md", "x"));
  ::unsetenv(platform::kPlaceholderDownloadVariable);
  EXPECT_EQ(read_page_blocking(vault.root(), "cloud.md", kQuickWait).error(), kStillPlaceholder);
  ::setenv(platform::kPlaceholderDownloadVariable, (vault.base() / "no-such-program").c_str(), 1);
  EXPECT_EQ(read_page_blocking(vault.root(), "cloud.md", kQuickWait).error(), kStillPlaceholder);
  ::unsetenv(platform::kPlaceholderDownloadVariable);
}

TEST(ReadPage, DownloadProgramGetsThePathAsOneArgument) {
  testing::TempVault vault;
  const fs::path page = vault.write("odd $(name); 'quoted' && more.md", "text");
  make_placeholder(page);
  DownloadProgram program(vault.base(),
                          "[ \"$#\" -eq 1 ] || exit 9\n"
                          "printf '%s' \"$1\" > \"" +
                              (vault.base() / "arg").string() +
                              "\"\n"
                              "setfattr -x user.noteloom.dataless \"$1\"\n");
  auto read = read_page_blocking(vault.root(), "odd $(name); 'quoted' && more.md", kQuickWait);
  ASSERT_TRUE(read.ok()) << read.error();
  std::ifstream arg(vault.base() / "arg");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(arg), {}), page.string());
}

}  // namespace
}  // namespace noteloom::vault
