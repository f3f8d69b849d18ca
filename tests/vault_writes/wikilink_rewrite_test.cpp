/*
 * Checks how links in a vault's pages follow a page rename. Most tests write pages, call
 * update_wikilinks() with the old and new file name, path and title, then compare both the
 * returned number of changed files and the text. A link may name a page in any of these three ways
 * and is rewritten in the same way, keeping its heading and shown text. The last test goes through
 * the command, where paths and titles are optional.
 */
#include "vault/wikilink_rewrite.h"

#include "lib/command.h"
#include "support/dispatch.h"
#include "support/fake_app.h"
#include "vault/link_names.h"
#include "vault_writes_support.h"

namespace noteloom::vault {
namespace {

namespace fs = std::filesystem;

using testing::WritesTest;

class Wikilinks : public WritesTest {};

// notes/old-page.md, titled "Old page", renamed to notes/new-page.md titled "New page".
const PageRename kRename{"old-page",          "new-page", "notes/old-page.md",
                         "notes/new-page.md", "Old page", "New page"};

TEST_F(Wikilinks, EveryFormThatNamesThePageFollowsTheRename) {
  struct Page {
    std::string path;
    std::string before;
    std::string after;  // empty: unchanged
  };
  // Matching ignores case and outer spaces, and the new link keeps the form of the old:
  // "[[NOTES/old-page.md|f]]" becomes "[[notes/new-page.md|f]]", with the ending kept because it
  // was there. g.md collects near misses, such as a longer name, another folder, a line break
  // inside the link and empty shown text. The last three entries show which file names are not
  // treated as pages.
  const std::vector<Page> pages = {
      {"a.md", "see [[old-page]] and [[old-page]] again", "see [[new-page]] and [[new-page]] again"},
      {"b.md", "alias [[old-page|shown text]] and [[Old-Page|x]]",
       "alias [[new-page|shown text]] and [[new-page|x]]"},
      {"c.md", "[[old-page#part]] [[ old-page ]] [[notes/old-page]] [[NOTES/old-page.md|f]]",
       "[[new-page#part]] [[ new-page ]] [[notes/new-page]] [[notes/new-page.md|f]]"},
      {"d/e/f.md", "by title [[Old page]], [[old PAGE #Goals|g]]\r\n",
       "by title [[New page]], [[New page #Goals|g]]\r\n"},
      {"g.md",
       "[[old-pages]] [[older]] [[old]] [[x/old-page]] [[Old page 2]] [[old-page\n]] [[old-page|]] "
       "[old-page]",
       ""},
      {".trash/t.md", "[[old-page]]", "[[new-page]]"},
      {"_meta/templates/tpl.md", "[[Old page|T]]", "[[New page|T]]"},
      {".noteloom/n.md", "[[old-page]]", "[[new-page]]"},
      {"upper.MD", "[[old-page]]", ""},
      {"plain.txt", "[[old-page]]", ""},
      {".md", "[[old-page]]", ""},
  };
  for (const auto& page : pages) put(page.path, page.before);
  // A lone E9 byte is not valid UTF-8. The file must keep its bytes even though it has a matching
  // link.
  put("latin1.md", std::string("caf\xE9 [[old-page]]"));
  // A folder whose name ends like a page must neither be read as one nor stop the walk.
  fs::create_directories(vault() / "dir.md");

  // The seven are a, b, c, d/e/f, .trash/t, the template and .noteloom/n.
  EXPECT_EQ(update_wikilinks(vault(), kRename), 7u);  // one per file, however many links it has
  for (const auto& page : pages) {
    EXPECT_EQ(read(page.path), page.after.empty() ? page.before : page.after) << page.path;
  }
  EXPECT_EQ(read("latin1.md"), std::string("caf\xE9 [[old-page]]"));
}

// What the rewrite changes is exactly what the backlink scan counts for the old page.
TEST_F(Wikilinks, RewritesTheLinksTheBacklinkScanCounts) {
  // The matcher is built from the old names alone, so it answers independently of the rewrite it
  // is compared with.
  const LinkTargetNames old_page(kRename.old_path, kRename.old_title);
  for (const std::string target : {"old-page", "OLD-PAGE", " old-page|x", "old-page#h", "notes/old-page",
                                   "notes/old-page.md", "Old page", "old page#h", "old-page.md", "x/old-page",
                                   "Old", "New page", "page", "notes/old", "#old-page"}) {
    // The same file is overwritten each time and is the only page, so a count of 1 means exactly
    // that this link was rewritten.
    put("s.md", "[[" + target + "]]");
    const bool rewritten = update_wikilinks(vault(), kRename) == 1;
    // The matcher gets the part before '|', so " old-page|x" is tried as " old-page". Without a
    // '|', find() gives npos and substr() keeps the whole text.
    EXPECT_EQ(rewritten, old_page.matches(target.substr(0, target.find('|')))) << target;
  }
}

TEST_F(Wikilinks, WithoutPathsOrTitlesOnlyLinksByFileNameChange) {
  put("a.md", "[[notes/old]] [[Old title]] [[Old]] [[old|x]]");
  // Empty paths and absent titles match nothing, so "[[notes/old]]" stays. "[[Old]]" changes
  // because file names are compared without regard to case.
  EXPECT_EQ(update_wikilinks(vault(), {"old", "new", "", "", std::nullopt, std::nullopt}), 1u);
  EXPECT_EQ(read("a.md"), "[[notes/old]] [[Old title]] [[new]] [[new|x]]");
}

TEST_F(Wikilinks, ANewTitleALinkCannotHoldGivesTheNewFileName) {
  // In a link '#' starts a heading, '|' starts the shown text and brackets delimit it, so none of
  // these titles could be read back from one.
  for (const std::string title : {"C# notes", "A | B", "[draft]"}) {
    put("a.md", "[[Old title]] [[Old title|shown]]");
    EXPECT_EQ(update_wikilinks(vault(),
                               {"old-title", "new-name", "old-title.md", "new-name.md", "Old title", title}),
              1u)
        << title;
    EXPECT_EQ(read("a.md"), "[[new-name]] [[new-name|shown]]") << title;
  }
  // An old title a link cannot hold names nothing, so "[[C]]" is not taken for "[[C# notes]]".
  put("b.md", "[[C]] [[C# notes]]");
  EXPECT_EQ(
      update_wikilinks(vault(), {"c-notes", "d-notes", "c-notes.md", "d-notes.md", "C# notes", "D notes"}),
      0u);
  EXPECT_EQ(read("b.md"), "[[C]] [[C# notes]]");
}

// "[[Plan]]" may mean plan.md or another page titled "Plan": the rename of a page titled "Plan"
// leaves it alone then. Pages in the trash or in templates mean nothing to links.
TEST_F(Wikilinks, LinksByATitleAnotherPageAnswersToStay) {
  // `rewritten` is about the title link alone; the link by file name changes in each case.
  struct Case {
    std::string other_path;
    std::string other_text;
    bool rewritten;
  };
  const std::vector<Case> cases = {
      {"plan.md", "", false},                          // another page's file name
      {"x/Plan.md", "", false},                        // the same, in a folder
      {"other.md", "---\ntitle: plan\n---\n", false},  // another page's title
      {"other.md", "---\ntitle: Plans\n---\n", true},
      {".trash/plan.md", "", true},
      {"_meta/templates/plan.md", "---\ntitle: Plan\n---\n", true},
      {"projects/plan-b.md", "", true},
  };
  for (const auto& c : cases) {
    // A new vault for each case, so a page that claims the title in one cannot affect the next.
    noteloom::testing::TempDir dir("wikilinks-title");
    const fs::path v = dir.path();
    const auto write = [&](const std::string& relative, const std::string& text) {
      fs::create_directories((v / relative).parent_path());
      std::ofstream(v / relative) << text;
    };
    write("quarter-plan.md", "---\ntitle: Plan\n---\n");  // already renamed, its header not yet
    // "[[Plan]]" is the doubtful link and "[[quarter]]" the clear one. The second always changes,
    // so the count is 1 either way and the text below has to tell the cases apart.
    write("links.md", "[[Plan]] [[quarter]]");
    write(c.other_path, c.other_text);
    EXPECT_EQ(update_wikilinks(
                  v, {"quarter", "quarter-plan", "quarter.md", "quarter-plan.md", "Plan", "Quarter plan"}),
              1u);
    EXPECT_EQ(testing::read_text(v / "links.md"),
              c.rewritten ? "[[Quarter plan]] [[quarter-plan]]" : "[[Plan]] [[quarter-plan]]")
        << c.other_path;
  }
}

TEST_F(Wikilinks, UnchangedFilesAreNotWrittenAndLinkedFoldersAreNotEntered) {
  put("a.md", "[[same]]");
  put("b.md", "nothing");
  // The links match, but the new text equals the old, so the file does not count as changed.
  EXPECT_EQ(update_wikilinks(vault(), {"same", "same", "", "", std::nullopt, std::nullopt}), 0u);
  EXPECT_EQ(read("a.md"), "[[same]]");

  noteloom::testing::TempDir outside("wikilinks-outside");
  std::ofstream(outside.path() / "o.md") << "[[same]]";
  fs::create_directory_symlink(outside.path(), vault() / "linked");
  // With a name that really differs, a.md counts and the page behind the linked folder does not,
  // though it has the same link.
  EXPECT_EQ(update_wikilinks(vault(), {"same", "other", "", "", std::nullopt, std::nullopt}), 1u);
  EXPECT_EQ(testing::read_text(outside.path() / "o.md"), "[[same]]");
  EXPECT_EQ(read("a.md"), "[[other]]");
}

// A folder that cannot be walked yields a count of zero instead of an exception.
TEST_F(Wikilinks, AMissingVaultGivesZero) { EXPECT_EQ(update_wikilinks(vault() / "missing", kRename), 0u); }

TEST_F(Wikilinks, TheCommandTakesPathsAndTitlesWhenGiven) {
  noteloom::testing::FakeApp app;
  const auto call = [&](Json args) {
    args["vaultPath"] = vault().string();
    return noteloom::testing::call_command("update_wikilinks", std::move(args), app);
  };
  put("a.md", "[[Old page]] [[notes/old-page]] [[old-page]]");
  // With names alone, the links by title and by path stay, and just the third one changes.
  EXPECT_EQ(*call({{"oldName", "old-page"}, {"newName", "new-page"}}), Json(1));
  EXPECT_EQ(read("a.md"), "[[Old page]] [[notes/old-page]] [[new-page]]");
  // Continues with the text the first call left. Each form is matched by its own argument: the
  // third link is now "new-page", hence that old name beside a path and title that still say "old
  // page".
  EXPECT_EQ(*call({{"oldName", "new-page"},
                   {"newName", "next"},
                   {"oldPath", "notes/old-page.md"},
                   {"newPath", "notes/next.md"},
                   {"oldTitle", "Old page"},
                   {"newTitle", "Next"}}),
            Json(1));
  EXPECT_EQ(read("a.md"), "[[Next]] [[notes/next]] [[next]]");
  // A title of the wrong type is refused, not treated as absent.
  EXPECT_FALSE(call({{"oldName", "a"}, {"newName", "b"}, {"oldTitle", 5}}).ok());
}

}  // namespace
}  // namespace noteloom::vault
