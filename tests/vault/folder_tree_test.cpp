// Opening a vault: the folder tree, its order, what it hides, its JSON form, and the reply text
// written without the records, which must equal the serialised records byte for byte whatever the
// thread count.
#include "vault/folder_tree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "vault_fixture.h"

namespace noteloom::vault {
namespace {
namespace fs = std::filesystem;

// The tree serialised as the bridge serialises a reply value.
std::string serialised(const VaultNode& tree) {
  // The arguments ask for compact output with non-ASCII characters left as they are. The replace
  // handler turns invalid UTF-8 into U+FFFD, where the default would throw.
  return to_json(tree).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Keeps the order of the tree and looks one level down only, so comparing its result checks
// sorting and hiding together.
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
  // A folder counts just the pages directly in it, here A.md and b.md.
  EXPECT_EQ(tree->page_count, 2u);
  // Folders come before files, each group sorted by name. "_meta" and ".git" are hidden, and
  // image.png is left out because files other than pages are shown only below "_assets".
  EXPECT_EQ(child_names(*tree), (std::vector<std::string>{"_assets", "notes", "A.md", "b.md"}));

  const VaultNode& assets = tree->children[0];
  EXPECT_TRUE(assets.is_dir);
  EXPECT_EQ(assets.path, "_assets");
  EXPECT_EQ(assets.page_count, 0u);
  ASSERT_EQ(assets.children.size(), 1u);
  EXPECT_EQ(assets.children[0].path, "_assets/x.png");
  // Files carry no count at all, which is different from the 0 of a folder without pages; in the
  // JSON it becomes null.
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
  // Zero is right although pages lie deeper: "Page.MD" is no page because of its upper-case
  // extension, and "x.md" is a folder, so neither counts for the root.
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
  // Below "_assets" any kind of file is listed, but the count still takes only pages: b.pdf is
  // shown and not counted.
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
  // This makes a cycle: root, real, loop, root again. Without a check against the folders already
  // being walked, the scan would go on through ever longer paths.
  fs::create_directory_symlink(vault.root(), vault.root() / "real" / "loop");

  auto tree = open_vault_blocking(vault.root());
  ASSERT_TRUE(tree.ok());
  // Links out of the vault are left out: nothing the vault's commands cannot reach is shown.
  EXPECT_EQ(child_names(*tree), (std::vector<std::string>{"linked", "real"}));
  // The path is built from the link's own name, not from the folder it points to, so the same page
  // appears as "linked/a.md" and as "real/a.md".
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
  // The single byte 0xFF becomes the three bytes of U+FFFD. The folder "empty" still comes first
  // although "b" sorts before "e", as folders precede files.
  EXPECT_EQ(child_names(*tree), (std::vector<std::string>{"empty", "bad\xEF\xBF\xBDname.md"}));
  EXPECT_EQ(tree->children[0].page_count, 0u);
  EXPECT_TRUE(tree->children[0].children.empty());
  // JSON serialisation must not fail on such names.
  EXPECT_NO_THROW((void)to_json(*tree).dump());
}

TEST(FolderTree, OpenRefusesMissingPathsAndFiles) {
  testing::TempVault vault;
  const fs::path file = vault.write("f.md", "x");
  // A missing path and a plain file share one message, so a caller cannot tell the two apart by
  // the error.
  for (const fs::path& path : {vault.root() / "missing", file}) {
    auto tree = open_vault_blocking(path);
    ASSERT_FALSE(tree.ok());
    EXPECT_EQ(tree.error(), "Path does not exist or is not a directory");
  }
}

TEST(FolderTree, TrailingSlashKeepsTheName) {
  testing::TempVault vault;
  vault.write("n/a.md", "x");
  // A filesystem path that ends in a slash has an empty last part, so the name cannot simply be
  // taken from it. The child paths must not gain a slash either.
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
  // The only page lies in "n", so the root's count is 0 and is written as a number.
  EXPECT_EQ(json["page_count"], 0);
  const Json& file = json["children"][0]["children"][0];
  // Both sides are parsed values, so this checks the keys and their values but not the order in
  // which they are written.
  EXPECT_EQ(file,
            Json::parse(R"({"name":"a.md","path":"n/a.md","is_dir":false,"children":[],"page_count":null})"));
}

// A vault with more folders than threads at several depths, hidden folders and files, links to
// folders (inside, outside, back to an ancestor), a link to a page, "_assets", and names that need
// escaping or are not UTF-8.
void fill_wide_vault(const testing::TempVault& vault) {
  // This gives 48 folders with five pages and one deeper page each, against at most 8 threads in
  // the test. The text file, ".hidden" and "node_modules" are there to be left out.
  for (int area = 0; area < 6; ++area) {
    for (int sub = 0; sub < 8; ++sub) {
      const std::string folder = "area-" + std::to_string(area) + "/sub " + std::to_string(sub);
      for (int page = 0; page < 5; ++page) vault.write(folder + "/p" + std::to_string(page) + ".md", "x");
      vault.write(folder + "/deeper/leaf.md", "x");
      vault.write(folder + "/skip.txt", "x");
      vault.write(folder + "/.hidden/h.md", "x");
      vault.write(folder + "/node_modules/m.md", "x");
    }
  }
  // The two names differ only in case, so their order must be settled by a fixed rule and not by
  // the order in which the directory is read. The file system has to be case-sensitive for both to
  // exist.
  vault.write("Top.md", "x");
  vault.write("top.md", "x");
  vault.write("_meta/schema.md", "x");
  vault.write(".trash/old.md", "x");
  vault.write("_assets/img/a.png", "x");
  vault.write("_assets/img/b.md", "x");
  vault.write("odd/quote\"back\\slash.md", "x");
  // The literal is split because a hex escape takes every hex digit that follows: the "c" of
  // "control" would otherwise become part of \x01. The same goes for "bytes" and "folder" below.
  vault.write(
      "odd/tab\tand\x01"
      "control.md",
      "x");
  vault.write("odd/caf\xC3\xA9.md", "x");
  vault.write(
      "odd/bad\xFF\xFE"
      "bytes.md",
      "x");
  vault.write("odd/del\x7F.md", "x");
  fs::create_directories(vault.root() / "empty");
  fs::create_directories(vault.root() /
                         "bad\xC3"
                         "folder");
  vault.write(
      "bad\xC3"
      "folder/in.md",
      "x");
  fs::create_directory_symlink(vault.root() / "area-1", vault.root() / "area-1-link");
  fs::create_directory_symlink(vault.root(), vault.root() / "area-2" / "sub 3" / "back-to-vault");
  fs::create_directory_symlink(vault.root() / "area-3", vault.root() / "area-3" / "sub 0" / "back-to-area");
  fs::create_symlink(vault.root() / "Top.md", vault.root() / "area-4" / "linked-page.md");
  // The target is never created, so this link must not show up as a page.
  fs::create_symlink(vault.root() / "gone.md", vault.root() / "dangling.md");
  const fs::path outside = vault.make_outside_dir();
  std::ofstream(outside / "o.md") << "x";
  fs::create_directory_symlink(outside, vault.root() / "area-5" / "away");
}

TEST(FolderTree, ThreadCountChangesNothing) {
  testing::TempVault vault;
  fill_wide_vault(vault);
  // The run with one thread gives the reference. Names, order, counts and cut links are all in the
  // serialised text, so one comparison catches a result that depends on which thread finishes
  // first.
  auto sequential = open_vault_blocking(vault.root(), ScanThreads{1});
  ASSERT_TRUE(sequential.ok());
  const std::string expected = serialised(*sequential);
  for (const unsigned threads : {1u, 2u, 8u}) {
    auto tree = open_vault_blocking(vault.root(), ScanThreads{threads});
    ASSERT_TRUE(tree.ok());
    EXPECT_EQ(serialised(*tree), expected) << threads << " threads";
    auto text = open_vault_json_text(vault.root(), ScanThreads{threads});
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, expected) << threads << " threads";
  }
  // The tree walked what it should: the link into the vault is followed, the others are cut.
  EXPECT_EQ(child_names(*sequential), (std::vector<std::string>{"_assets", "area-0", "area-1", "area-1-link",
                                                                "area-2", "area-3", "area-4", "area-5",
                                                                "bad\xEF\xBF\xBD"
                                                                "folder",
                                                                "empty", "odd", "Top.md", "top.md"}));
  // The linked area is walked in full, with its eight subfolders, and the paths below it start
  // with the link's name. area-1 itself appears as well, since a link to a sibling is not a cycle.
  EXPECT_EQ(sequential->children[3].children.size(), 8u);
  EXPECT_EQ(sequential->children[3].children[0].children[0].path, "area-1-link/sub 0/deeper");
  // Index 4 is area-2 and its child 3 is "sub 3", where the link back to the vault must be
  // missing. Below, index 5 is area-3, whose "sub 0" must lack the link to its own area.
  EXPECT_EQ(child_names(sequential->children[4].children[3]),
            (std::vector<std::string>{"deeper", "p0.md", "p1.md", "p2.md", "p3.md", "p4.md"}));
  EXPECT_EQ(child_names(sequential->children[5].children[0]),
            (std::vector<std::string>{"deeper", "p0.md", "p1.md", "p2.md", "p3.md", "p4.md"}));
  EXPECT_EQ(sequential->children[6].page_count, 1u);  // the link to a page inside counts
  // The eight subfolders are all that area-5 shows, so the link to the outside folder is gone.
  EXPECT_EQ(child_names(sequential->children[7]).size(), 8u);
}

TEST(FolderTree, ReplyTextIsTheSerialisedTree) {
  struct Case {
    const char* what;
    std::vector<std::string> files;
    std::vector<std::string> folders;
  };
  // The cases aim at places where text written piece by piece can go wrong: empty child lists,
  // separators between folders and files, escaped characters, and broken UTF-8. "\xE2\x82" is a
  // sequence cut short, while "\xE2\x82\xAC" is complete and must pass unchanged.
  const std::vector<Case> cases = {
      {"an empty vault", {}, {}},
      {"only empty folders", {}, {"a", "b/c"}},
      {"folders and files at one level", {"a/x.md", "a/y.md", "b.md"}, {}},
      {"files only", {"x.md", "Y.md"}, {}},
      {"assets", {"_assets/p.png", "_assets/q/r.pdf", "_assets/n.md"}, {}},
      {"escapes", {"q\"uote.md", "back\\slash.md", "new\nline.md", "ctl\x1F.md", "del\x7F.md"}, {}},
      {"not UTF-8", {"x\xFF.md", "\xC3/y.md", "\xE2\x82.md", "ok\xE2\x82\xAC.md"}, {}},
  };
  for (const Case& c : cases) {
    // A fresh vault for each case keeps the files of one from showing up in the next.
    testing::TempVault vault;
    for (const auto& file : c.files) vault.write(file, "x");
    for (const auto& folder : c.folders) fs::create_directories(vault.root() / folder);
    auto tree = open_vault_blocking(vault.root());
    auto text = open_vault_json_text(vault.root());
    ASSERT_TRUE(tree.ok() && text.ok()) << c.what;
    EXPECT_EQ(*text, serialised(*tree)) << c.what;
  }
  testing::TempVault vault;
  const fs::path file = vault.write("f.md", "x");
  EXPECT_EQ(open_vault_json_text(file).error(), "Path does not exist or is not a directory");
  vault.write("n/a.md", "x");
  // The text is made from a root with a trailing slash and the tree from one without, so equality
  // also shows that the slash changes neither the name nor the paths.
  EXPECT_EQ(*open_vault_json_text(vault.root_text() + "/"), serialised(*open_vault_blocking(vault.root())));
}

}  // namespace
}  // namespace noteloom::vault
