// New vaults with their seeded pages, vault renames and folder creation.
#include "vault/new_vault.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "vault/frontmatter.h"
#include "vault/vault_folders.h"
#include "vault_fixture.h"

namespace noteloom::vault {
namespace {
namespace fs = std::filesystem;

std::string today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &local);
  return buf;
}

TEST(NewVault, SeedsBothPagesByteForByte) {
  testing::TempVault vault;
  const fs::path root = vault.root() / "deeper" / "new";
  ASSERT_TRUE(create_new_vault(root).ok());
  EXPECT_TRUE(fs::is_directory(root / "capture"));
  EXPECT_TRUE(fs::is_directory(root / "_meta"));
  EXPECT_EQ(fs::file_size(root / "capture/README.md"), 335u);
  EXPECT_EQ(fs::file_size(root / "_meta/schema.md"), 442u);

  const std::string date = today();
  const std::string readme = vault.read("deeper/new/capture/README.md");
  EXPECT_EQ(
      readme,
      "---\ntitle: \"Capture\"\narea: capture\ntype: readme\ncreated: " + date + "\nupdated: " + date +
          "\ntags: [capture, inbox]\n---\n\n# Capture\n\nEverything starts here. Drop thoughts, links, voice "
          "memos, emails \xE2\x80\x94 anything. Don't organize, don't think about where it goes. Just "
          "capture.\n\n"
          "Your AI processes this folder and organizes everything for you.\n");
  const std::string schema = vault.read("deeper/new/_meta/schema.md");
  EXPECT_EQ(schema.substr(0, 34), "---\ntitle: \"NoteLoom Vault\"\narea: ");
  EXPECT_NE(schema.find("one folder: **capture/**. Drop everything there.\n\nAs you capture more"),
            std::string::npos);
  EXPECT_EQ(schema.substr(schema.size() - 15), "unique to you.\n");

  auto fm = parse_frontmatter(readme);
  ASSERT_TRUE(fm.has_value());
  EXPECT_EQ(fm->title, "Capture");
  EXPECT_EQ(fm->created, date);
  EXPECT_EQ(fm->tags, (std::vector<std::string>{"capture", "inbox"}));
  EXPECT_EQ(parse_frontmatter(schema)->title, "NoteLoom Vault");
}

TEST(NewVault, KeepsExistingPages) {
  testing::TempVault vault;
  vault.write("capture/README.md", "mine");
  vault.write("_meta/schema.md", "also mine");
  ASSERT_TRUE(create_new_vault(vault.root()).ok());
  EXPECT_EQ(vault.read("capture/README.md"), "mine");
  EXPECT_EQ(vault.read("_meta/schema.md"), "also mine");
}

TEST(NewVault, FailsWithTheSystemText) {
  testing::TempVault vault;
  vault.write("capture", "a file where the folder should be");
  auto made = create_new_vault(vault.root());
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error(), "File exists (os error 17)");
}

TEST(RenameVault, Errors) {
  testing::TempVault vault;
  fs::create_directories(vault.base() / "sibling");
  struct Case {
    std::string name;
    std::string error;
  };
  for (const Case& c :
       {Case{"", "Invalid vault name"}, Case{"a/b", "Invalid vault name"}, Case{"a\\b", "Invalid vault name"},
        Case{std::string("a\0b", 3), "Invalid vault name"},
        Case{"sibling", "A folder named 'sibling' already exists"},
        Case{"..", "A folder named '..' already exists"}, Case{".", "A folder named '.' already exists"}}) {
    auto renamed = rename_vault(vault.root(), c.name);
    ASSERT_FALSE(renamed.ok()) << c.name;
    EXPECT_EQ(renamed.error(), c.error) << c.name;
  }
  EXPECT_EQ(rename_vault(vault.base() / "missing", "x").error(), "Vault path does not exist");
  EXPECT_EQ(rename_vault("/", "x").error(), "Cannot determine parent directory");
  EXPECT_TRUE(fs::is_directory(vault.root()));
}

TEST(RenameVault, RenamesInsideTheParent) {
  testing::TempVault vault;
  vault.write("a.md", "x");
  auto renamed = rename_vault(vault.root_text() + "/", " Renamed ");
  ASSERT_TRUE(renamed.ok()) << renamed.error();
  EXPECT_EQ(*renamed, (vault.base() / " Renamed ").string());
  EXPECT_FALSE(fs::exists(vault.root()));
  EXPECT_TRUE(fs::exists(vault.base() / " Renamed " / "a.md"));
}

TEST(CreateFolder, CreatesEveryLevelAndOneMarker) {
  testing::TempVault vault;
  ASSERT_TRUE(create_folder(vault.root(), "a/b/c").ok());
  EXPECT_TRUE(fs::is_directory(vault.root() / "a/b/c"));
  EXPECT_FALSE(fs::exists(vault.root() / "a" / kFolderMarkerName));
  EXPECT_FALSE(fs::exists(vault.root() / "a/b" / kFolderMarkerName));
  const std::string marker = vault.read("a/b/c/.noteloom-folder.md");
  EXPECT_EQ(marker.size(), 176u);
  EXPECT_EQ(marker, folder_marker_text());
  EXPECT_NE(marker.find("Safe to ignore \xE2\x80\x94 it stays hidden in the UI. -->\n"), std::string::npos);

  vault.write("a/b/c/.noteloom-folder.md", "edited");
  ASSERT_TRUE(create_folder(vault.root(), "a/b/c").ok());
  EXPECT_EQ(vault.read("a/b/c/.noteloom-folder.md"), "edited");
}

TEST(CreateFolder, RefusesPathsOutsideTheVault) {
  testing::TempVault vault;
  const fs::path outside = vault.make_outside_dir();
  fs::create_directory_symlink(outside, vault.root() / "out");
  for (const char* path : {"../escape", "/tmp/escape", "a/../../escape", "out/new"}) {
    auto made = create_folder(vault.root(), path);
    ASSERT_FALSE(made.ok()) << path;
    EXPECT_EQ(made.error().rfind("Failed to create folder: ", 0), 0u) << made.error();
  }
  EXPECT_FALSE(fs::exists(vault.base() / "escape"));
  EXPECT_FALSE(fs::exists(outside / "new"));
}

TEST(CreateFolder, ReportsTheFailingStep) {
  testing::TempVault vault;
  vault.write("file.md", "x");
  EXPECT_EQ(create_folder(vault.root(), "file.md/sub").error(),
            "Failed to create folder: Not a directory (os error 20)");
  fs::create_directories(vault.root() / "linked");
  // A dangling link in the marker's place is never written through.
  fs::create_symlink(vault.root() / "missing" / "marker.md", vault.root() / "linked" / kFolderMarkerName);
  EXPECT_EQ(create_folder(vault.root(), "linked").error(),
            "Failed to write folder marker: File exists (os error 17)");
  EXPECT_FALSE(fs::exists(vault.root() / "missing"));
}

}  // namespace
}  // namespace noteloom::vault
