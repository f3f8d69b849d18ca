// Backlinks and backlink counts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vault/link_names.h"
#include "vault/queries/backlinks.h"
#include "vault_queries/query_vault_fixture.h"

namespace noteloom::vault {
namespace {

using testing::QueryVault;

// Tests which link texts point at a page, then which pages are reported as linking to it.
// LinkTargetNames turns a page's path and optional title into the names a link may use. The vault
// tests write small pages and ask both get_backlinks_blocking, which gives one record per linking
// page, and count_backlinks_blocking, which adds up single links. The two also differ in the files
// they accept and in how they answer for a missing vault, so tests often check both.
TEST(LinkTargetNames, FormsThatPointAtThePage) {
  const LinkTargetNames names("notes/Plan.md", "Quarterly plan");
  const LinkTargetNames untitled("notes/Plan.md");
  struct Case {
    std::string target;
    bool points;
    bool points_untitled;
  };
  // A target is cut at "#", trimmed and compared without case: "Plan #Goals" becomes "Plan". It
  // must then equal the full path with or without ".md", the stem, or the title. "Plan.md" is none
  // of these for "notes/Plan.md", and "#Goals" leaves nothing to compare. The slug
  // "quarterly-plan" does not stand for the title.
  const std::vector<Case> cases = {
      {"Plan", true, true},
      {"plan", true, true},
      {"notes/plan", true, true},
      {"NOTES/PLAN.MD", true, true},
      {" Plan ", true, true},
      {"\tPlan\u00a0", true, true},
      {"Plan#Goals", true, true},
      {"Plan #Goals", true, true},
      {"notes/Plan.markdown", false, false},
      {"Plan.md", false, false},
      {"otes/Plan", false, false},
      {"PLAN", true, true},
      {"Plän", false, false},
      {"#Goals", false, false},
      {"Quarterly plan", true, false},
      {"quarterly PLAN#Q3", true, false},
      {" Quarterly plan ", true, false},
      {"Quarterly", false, false},
      {"quarterly-plan", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(names.matches(c.target), c.points) << c.target;
    EXPECT_EQ(untitled.matches(c.target), c.points_untitled) << c.target;
  }
  // Tells which of the page's names was hit, not just that one was.
  EXPECT_EQ(names.form_of("quarterly plan"), LinkTargetNames::Form::kTitle);
  EXPECT_EQ(names.form_of("notes/plan"), LinkTargetNames::Form::kPathWithoutMd);
  EXPECT_TRUE(LinkTargetNames("a.md.md").matches("A"));     // every trailing ".md" removed
  EXPECT_TRUE(LinkTargetNames("a.md.md").matches("a.md"));  // the stem
  EXPECT_FALSE(LinkTargetNames("a.md", "").matches(" "));   // an empty title names nothing
}

TEST(Backlinks, AliasesCaseAndContext) {
  QueryVault v;
  // A page's link to itself must show up neither in the list nor in the count.
  v.write("notes/Plan.md", "links to itself [[Plan]]");
  // Three links on two lines still make one record, whose context is the first line with a link.
  // The header lines are not taken for it.
  v.write(
      "a.md",
      "---\ntitle: Alpha page\n---\nline two\n[[ Plan |see the plan]] and [[plan]]\nfour\n[[notes/plan]]\n");
  v.write("b.md", "[[Plan#Goals]] [[notes/Plan.markdown]]");
  // With CRLF line ends, the context must come out without the carriage return.
  v.write("c.md", "nothing\r\nx [[NOTES/PLAN.MD]]\r\n");
  // Pages in the trash still count as linking pages, although the folder is hidden.
  v.write(".trash/old.md", "[[Plan]]");
  // A link broken over two lines is not a link, so span.md is absent from the expected list.
  v.write("span.md", "[[Pl\nan]]");
  const auto found = get_backlinks_blocking(v.root(), "notes/Plan.md");
  ASSERT_TRUE(found.ok());
  // Both sides are sorted because the list comes in walk order, which depends on the file system.
  // Pages without a header title are shown by their stem, such as "b".
  EXPECT_EQ(testing::sorted(*found), testing::sorted(std::vector<BacklinkResult>{
                                         {"a.md", "Alpha page", "[[ Plan |see the plan]] and [[plan]]"},
                                         {"b.md", "b", "[[Plan#Goals]] [[notes/Plan.markdown]]"},
                                         {"c.md", "c", "x [[NOTES/PLAN.MD]]"},
                                         {".trash/old.md", "old", "[[Plan]]"},
                                     }));
  const auto count = count_backlinks_blocking(v.root(), "notes/Plan.md");
  ASSERT_TRUE(count.ok());
  EXPECT_EQ(*count, 6u);  // a.md three times, b.md, c.md and the trash once; never the page itself
}

// "[[" completion writes a page's title, while new pages are named by the slug of their title.
TEST(Backlinks, LinksByTheTargetsTitle) {
  QueryVault v;
  v.write("other-page.md", "---\ntitle: Other page\n---\n# Other page\n[[Other page]]\n");
  v.write("source.md",
          "---\ntitle: Source\n---\nSee [[Other page]].\n[[other page|there]] [[Other page#Part]]\n");
  v.write("stem.md", "[[other-page]]");
  // Near misses: the start of the title, a longer title and a longer stem.
  v.write("near.md", "[[Other]] [[Other pages]] [[other-page-2]]");
  const auto found = get_backlinks_blocking(v.root(), "other-page.md");
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(testing::sorted(*found), testing::sorted(std::vector<BacklinkResult>{
                                         {"source.md", "Source", "See [[Other page]]."},
                                         {"stem.md", "stem", "[[other-page]]"},
                                     }));
  // Three links in source.md and one in stem.md; the page's own link is left out.
  EXPECT_EQ(*count_backlinks_blocking(v.root(), "other-page.md"), 4u);
  // Without a header title the page is named by its file only.
  v.write("other-page.md", "# Other page\n");
  // The heading is no title, so the three links by title stop counting and only [[other-page]]
  // remains. The rewritten header takes effect at the next call.
  EXPECT_EQ(*count_backlinks_blocking(v.root(), "other-page.md"), 1u);
}

TEST(Backlinks, ContextIsTheFirst200CharactersOfTheLine) {
  QueryVault v;
  // 258 characters in all, with the link at 150 to 157, so the cut at 200 falls after it.
  std::string line = std::string(150, 'x') + "[[Plan]]" + std::string(100, 'y');
  std::string with_accents;
  // Each "é" takes two bytes, which tells a limit in characters from one in bytes. The link comes
  // after character 250, so the context does not reach it.
  for (int i = 0; i < 250; ++i) with_accents += "é";
  v.write("long.md", line + "\n");
  v.write("accents.md", with_accents + " [[Plan]]");
  // Plan.md is never written; links to a page that does not exist are still found.
  const auto found = get_backlinks_blocking(v.root(), "Plan.md");
  ASSERT_TRUE(found.ok());
  ASSERT_EQ(found->size(), 2u);
  for (const auto& r : *found) {
    if (r.path == "long.md") {
      EXPECT_EQ(r.context, line.substr(0, 200));
    }
    if (r.path == "accents.md") {
      EXPECT_EQ(r.context, with_accents.substr(0, 400));  // 200 characters
    }
  }
}

// A title key with no value gives an empty title, not the stem, and the first of two title keys
// wins.
TEST(Backlinks, TitleFromTheLightReaderEvenWhenEmpty) {
  QueryVault v;
  v.write("empty-title.md", "---\ntitle:\n---\n[[Plan]]");
  v.write("two-titles.md", "---\ntitle: First\ntitle: Second\n---\n[[Plan]]");
  const auto found = get_backlinks_blocking(v.root(), "Plan.md");
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(testing::sorted(*found), testing::sorted(std::vector<BacklinkResult>{
                                         {"empty-title.md", "", "[[Plan]]"},
                                         {"two-titles.md", "First", "[[Plan]]"},
                                     }));
}

TEST(Backlinks, CountAndListDiffer) {
  QueryVault v;
  v.write("two-on-a-line.md", "[[Plan]] [[plan|again]]");
  v.write(".md", "[[Plan]]");          // only the count takes a file named just ".md"
  v.write("upper.MD", "[[Plan]]");     // neither
  v.write("bad.md", "[[Plan]] \xff");  // not UTF-8: skipped by both
  const auto found = get_backlinks_blocking(v.root(), "Plan.md");
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(found->size(), 1u);
  // Two links in two-on-a-line.md and one in ".md"; the list has a single record because it goes
  // by page and leaves ".md" out.
  EXPECT_EQ(*count_backlinks_blocking(v.root(), "Plan.md"), 3u);
}

TEST(Backlinks, MissingVault) {
  QueryVault v;
  const auto missing = v.base() / "missing";
  // The list treats a missing vault as one without links, while the count reports an error, so
  // callers can't rely on the list to notice a wrong path.
  const auto found = get_backlinks_blocking(missing, "Plan.md");
  ASSERT_TRUE(found.ok());
  EXPECT_TRUE(found->empty());
  const auto count = count_backlinks_blocking(missing, "Plan.md");
  ASSERT_FALSE(count.ok());
  EXPECT_EQ(count.error(), "Vault path does not exist");
  EXPECT_EQ(*count_backlinks_blocking(v.root(), "Plan.md"), 0u);
}

TEST(Backlinks, ListFollowsWalkOrderWhateverTheThreads) {
  QueryVault v;
  // The remainder by 7 spreads the 60 pages over seven folders, so the threads have separate
  // folders to work through.
  for (int i = 0; i < 60; ++i)
    v.write("d" + std::to_string(i % 7) + "/p" + std::to_string(i) + ".md", "[[Plan]]");
  const auto single = get_backlinks_blocking(v.root(), "Plan.md", ScanThreads{1});
  const auto parallel = get_backlinks_blocking(v.root(), "Plan.md", ScanThreads{6});
  ASSERT_TRUE(single.ok() && parallel.ok());
  EXPECT_EQ(single->size(), 60u);
  // Compared unsorted on purpose: the order itself must match. The size check above keeps two
  // empty lists from passing.
  EXPECT_EQ(*single, *parallel);
}

}  // namespace
}  // namespace noteloom::vault
