#include "vault/wikilink_rewrite.h"

#include "vault_writes_support.h"

namespace noteloom::vault {
namespace {

namespace fs = std::filesystem;

using testing::WritesTest;

class Wikilinks : public WritesTest {};

TEST_F(Wikilinks, RewritesOnlyTheTwoExactFormsAndCountsFiles) {
  struct Page {
    std::string path;
    std::string before;
    std::string after;
  };
  const std::vector<Page> pages = {
      {"a.md", "see [[old]] and [[old]] again", "see [[new]] and [[new]] again"},
      {"b.md", "alias [[old|shown text]] and [[old|x]]", "alias [[new|shown text]] and [[new|x]]"},
      {"c.md", "[[Old]] [[old#part]] [[folder/old]] [[ old ]] [[older]]", ""},
      {"d/e/f.md", "deep [[old]]|", "deep [[new]]|"},
      {".trash/t.md", "[[old]]", "[[new]]"},
      {"_meta/templates/tpl.md", "[[old|T]]", "[[new|T]]"},
      {".noteloom/n.md", "[[old]]", "[[new]]"},
      {"node_modules/m.md", "[[old]]", "[[new]]"},
      {"upper.MD", "[[old]]", ""},
      {"plain.txt", "[[old]]", ""},
      {".md", "[[old]]", ""},
  };
  for (const auto& page : pages) put(page.path, page.before);
  put("latin1.md", std::string("caf\xE9 [[old]]"));
  fs::create_directories(vault() / "dir.md");

  EXPECT_EQ(update_wikilinks(vault(), "old", "new"), 7u);
  for (const auto& page : pages) {
    EXPECT_EQ(read(page.path), page.after.empty() ? page.before : page.after) << page.path;
  }
  EXPECT_EQ(read("latin1.md"), std::string("caf\xE9 [[old]]"));
}

TEST_F(Wikilinks, EqualNamesStillCountAndLinkedFoldersAreNotEntered) {
  put("a.md", "[[same]]");
  put("b.md", "nothing");
  EXPECT_EQ(update_wikilinks(vault(), "same", "same"), 1u);
  EXPECT_EQ(read("a.md"), "[[same]]");

  noteloom::testing::TempDir outside("wikilinks-outside");
  std::ofstream(outside.path() / "o.md") << "[[same]]";
  fs::create_directory_symlink(outside.path(), vault() / "linked");
  EXPECT_EQ(update_wikilinks(vault(), "same", "other"), 1u);
  EXPECT_EQ(testing::read_text(outside.path() / "o.md"), "[[same]]");
  EXPECT_EQ(read("a.md"), "[[other]]");
}

TEST_F(Wikilinks, AMissingVaultGivesZero) {
  EXPECT_EQ(update_wikilinks(vault() / "missing", "a", "b"), 0u);
}

}  // namespace
}  // namespace noteloom::vault
