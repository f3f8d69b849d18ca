// Opening a vault: the folder tree, its order, what it hides, and its JSON form.
#include "vault/folder_tree.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "vault_fixture.h"

namespace noteloom::vault {
namespace {
namespace fs = std::filesystem;

std::vector<std::string> child_names(const VaultNode& node) {
  std::vector<std::string> names;
  for (const auto& child : node.children) names.push_back(child.name);
  return names;
}

TEST(FolderTree, ExampleVault) {
  testing::TempVault vault;
  vault.write("b.md", "b");
  vault.write("A.md", "a");
  fs::create_directories(vault.root() / "notes");
  vault.write("_meta/settings.json", "{}");
  vault.write(".git/HEAD", "ref");
  vault.write("image.png", "png");
  vault.write("_assets/x.png", "png");

  auto tree = open_vault_blocking(vault.root());
  ASSERT_TRUE(tree.ok()) << tree.error();
  EXPECT_EQ(tree->name, "vault");
  EXPECT_EQ(tree->path, "");
  EXPECT_TRUE(tree->is_dir);
  EXPECT_EQ(tree->page_count, 2u);
  EXPECT_EQ(child_names(*tree), (std::vector<std::string>{"_assets", "notes", "A.md", "b.md"}));

  const VaultNode& assets = tree->children[0];
  EXPECT_TRUE(assets.is_dir);
  EXPECT_EQ(assets.path, "_assets");
  EXPECT_EQ(assets.page_count, 0u);
  ASSERT_EQ(assets.children.size(), 1u);
  EXPECT_EQ(assets.children[0].path, "_assets/x.png");
  EXPECT_FALSE(assets.children[0].page_count.has_value());

  const VaultNode& a = tree->children[2];
  EXPECT_FALSE(a.is_dir);
  EXPECT_EQ(a.path, "A.md");
  EXPECT_TRUE(a.children.empty());
}

TEST(FolderTree, PagesNeedLowerCaseExtensionAndFoldersMayEndInMd) {
  testing::TempVault vault;
  vault.write("Page.MD", "x");
  vault.write("x.md/inner.md", "x");
  vault.write("sub/deep/n.md", "x");
  vault.write("sub/.noteloom-folder.md", "marker");
  vault.write("_assets/docs/a.md", "x");
  vault.write("_assets/docs/b.pdf", "x");

  auto tree = open_vault_blocking(vault.root());
  ASSERT_TRUE(tree.ok());
  EXPECT_EQ(child_names(*tree), (std::vector<std::string>{"_assets", "sub", "x.md"}));
  EXPECT_EQ(tree->page_count, 0u);
  const VaultNode& folder_md = tree->children[2];
  EXPECT_TRUE(folder_md.is_dir);
  EXPECT_EQ(folder_md.page_count, 1u);
  const VaultNode& sub = tree->children[1];
  EXPECT_EQ(sub.page_count, 0u);  // the marker page is hidden
  ASSERT_EQ(sub.children.size(), 1u);
  EXPECT_EQ(sub.children[0].path, "sub/deep");
  EXPECT_EQ(sub.children[0].children[0].path, "sub/deep/n.md");
  const VaultNode& docs = tree->children[0].children[0];
  EXPECT_EQ(docs.page_count, 1u);
  EXPECT_EQ(child_names(docs), (std::vector<std::string>{"a.md", "b.pdf"}));
}

TEST(FolderTree, FollowsFolderLinksInsideTheVaultOnlyAndCutsCycles) {
  testing::TempVault vault;
  vault.write("real/a.md", "x");
  const fs::path outside = vault.make_outside_dir();
  std::ofstream(outside / "o.md") << "x";
  fs::create_directory_symlink(outside, vault.root() / "away");
  fs::create_symlink(outside / "o.md", vault.root() / "away.md");
  fs::create_directory_symlink(vault.root() / "real", vault.root() / "linked");
  fs::create_directory_symlink(vault.root(), vault.root() / "real" / "loop");

  auto tree = open_vault_blocking(vault.root());
  ASSERT_TRUE(tree.ok());
  // Links out of the vault are left out: nothing the vault's commands cannot reach is shown.
  EXPECT_EQ(child_names(*tree), (std::vector<std::string>{"linked", "real"}));
  EXPECT_EQ(tree->children[0].children[0].path, "linked/a.md");
  // The link back to the vault is left out; the walk ends.
  EXPECT_EQ(child_names(tree->children[1]), (std::vector<std::string>{"a.md"}));
}

TEST(FolderTree, EmptyFoldersAppearAndNamesAreMadeUtf8) {
  testing::TempVault vault;
  fs::create_directories(vault.root() / "empty");
  vault.write("bad\xFFname.md", "x");
  auto tree = open_vault_blocking(vault.root());
  ASSERT_TRUE(tree.ok());
  EXPECT_EQ(child_names(*tree), (std::vector<std::string>{"empty", "bad\xEF\xBF\xBDname.md"}));
  EXPECT_EQ(tree->children[0].page_count, 0u);
  EXPECT_TRUE(tree->children[0].children.empty());
  // JSON serialisation must not fail on such names.
  EXPECT_NO_THROW((void)to_json(*tree).dump());
}

TEST(FolderTree, OpenRefusesMissingPathsAndFiles) {
  testing::TempVault vault;
  const fs::path file = vault.write("f.md", "x");
  for (const fs::path& path : {vault.root() / "missing", file}) {
    auto tree = open_vault_blocking(path);
    ASSERT_FALSE(tree.ok());
    EXPECT_EQ(tree.error(), "Path does not exist or is not a directory");
  }
}

TEST(FolderTree, TrailingSlashKeepsTheName) {
  testing::TempVault vault;
  vault.write("n/a.md", "x");
  auto tree = open_vault_blocking(vault.root_text() + "/");
  ASSERT_TRUE(tree.ok());
  EXPECT_EQ(tree->name, "vault");
  EXPECT_EQ(tree->children[0].path, "n");
  EXPECT_EQ(tree->children[0].children[0].path, "n/a.md");
}

TEST(FolderTree, JsonShape) {
  testing::TempVault vault;
  vault.write("n/a.md", "x");
  const Json json = to_json(*open_vault_blocking(vault.root()));
  EXPECT_EQ(json.size(), 5u);
  EXPECT_EQ(json["page_count"], 0);
  const Json& file = json["children"][0]["children"][0];
  EXPECT_EQ(file,
            Json::parse(R"({"name":"a.md","path":"n/a.md","is_dir":false,"children":[],"page_count":null})"));
}

}  // namespace
}  // namespace noteloom::vault
