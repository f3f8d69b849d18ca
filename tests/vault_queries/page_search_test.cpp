// Search, page lists and tag pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lib/unicode_lower.h"
#include "vault/queries/page_search.h"
#include "vault_queries/query_vault_fixture.h"

namespace noteloom::vault {
namespace {

using testing::QueryVault;

TEST(SearchSnippet, CutsAndMarks) {
  struct Case {
    std::string text;
    std::size_t pos, query_bytes;
    std::string snippet;
  };
  const std::string long_text = std::string(50, 'a') + "HIT" + std::string(70, 'b');
  const std::vector<Case> cases = {
      // A match in the first 40 bytes starts the piece at the beginning of the text.
      {"one HIT two", 4, 3, "...one HIT two..."},
      // 40 bytes before, 60 after the query.
      {long_text, 50, 3, "..." + std::string(40, 'a') + "HIT" + std::string(60, 'b') + "..."},
      // Line feeds become spaces; carriage returns stay.
      {"a\r\nHIT\nb", 3, 3, "...a\r HIT b..."},
      // A cut inside a UTF-8 character empties the piece; the marks stay.
      {std::string(39, 'x') + "é" + std::string(39, 'y') + "HIT", 80, 3, "......"},
      {"", 0, 0, "......"},
      // The start beyond the text (an offset from a longer lower-cased text) gives nothing.
      {"short", 60, 1, "......"},
  };
  for (const auto& c : cases) EXPECT_EQ(search_snippet(c.text, c.pos, c.query_bytes), c.snippet) << c.text;
}

TEST(SearchVault, ScoresTitleAndTextHits) {
  QueryVault v;
  v.write("title-and-text.md", "---\ntitle: Budget plan\n---\nThe budget is tight.");
  v.write("title-only.md", "---\ntitle: Budget\n---\nNothing here.");
  v.write("text-only.md", "Some words about the BUDGET.");
  v.write("header-only.md", "---\ntitle: Other\narea: budget\n---\nBody");
  v.write("miss.md", "nothing");
  const auto results = search_vault_blocking(v.root(), "budget");
  ASSERT_EQ(results.size(), 4u);
  std::vector<std::pair<std::string, double>> got;
  for (const auto& r : results) got.emplace_back(r.path, r.score);
  // Title hits first, text hits after; within a score the walk order (unknown here) stays.
  EXPECT_EQ(results[0].score, 1.0);
  EXPECT_EQ(results[1].score, 1.0);
  EXPECT_EQ(results[2].score, 0.5);
  EXPECT_EQ(results[3].score, 0.5);
  for (const auto& r : results) {
    if (r.path == "title-and-text.md") {
      EXPECT_EQ(r.title, "Budget plan");
      EXPECT_EQ(r.snippet, "...--- title: Budget plan --- The budget is tight....");
    }
  }
  for (const auto& r : results) {
    if (r.path == "text-only.md") {
      EXPECT_EQ(r.title, "text-only");
      EXPECT_EQ(r.snippet, "...Some words about the BUDGET....");
    }
  }
}

TEST(SearchVault, SnippetComesFromTheTextEvenOnATitleHit) {
  QueryVault v;
  v.write("Budget.md", "no match in body");
  v.write("b.md", "---\ntitle: x\n---\nline one\r\nbudget\r\nend");
  const auto results = search_vault_blocking(v.root(), "Budget");
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].path, "Budget.md");
  EXPECT_EQ(results[0].snippet, "");  // a hit on the title alone
  EXPECT_EQ(results[1].snippet, "...--- title: x --- line one\r budget\r end...");
}

TEST(SearchVault, EmptyQueryMatchesEveryTitle) {
  QueryVault v;
  v.write("a.md", std::string(100, 'z'));
  v.write("empty.md", "");
  const auto results = search_vault_blocking(v.root(), "");
  ASSERT_EQ(results.size(), 2u);
  for (const auto& r : results) {
    EXPECT_EQ(r.score, 1.0);
    EXPECT_EQ(r.snippet, r.path == "a.md" ? "..." + std::string(60, 'z') + "..." : "......");
  }
}

TEST(SearchVault, KeepsTheBestTwentyTitleHitsFirstInWalkOrder) {
  QueryVault v;
  for (int i = 0; i < 25; ++i) {
    const std::string n = std::to_string(i);
    v.write("p" + n + ".md", i % 2 == 0 ? "---\ntitle: Match " + n + "\n---\nbody" : "body with match");
  }
  const auto single = search_vault_blocking(v.root(), "MATCH", ScanThreads{1});
  const auto parallel = search_vault_blocking(v.root(), "MATCH", ScanThreads{4});
  ASSERT_EQ(single.size(), 20u);
  EXPECT_EQ(single, parallel);
  for (std::size_t i = 0; i < 13; ++i) EXPECT_EQ(single[i].score, 1.0);
  for (std::size_t i = 13; i < 20; ++i) EXPECT_EQ(single[i].score, 0.5);
}

TEST(SearchVault, NonAsciiCaseFolding) {
  QueryVault v;
  v.write("greek.md", "Ο ΔΡΟΜΟΣ ΕΙΝΑΙ");
  v.write("german.md", "DIE STRASSE und Größe");
  v.write("bad.md", "größe \xff");
  struct Case {
    std::string query;
    std::vector<std::string> paths;
  };
  const std::vector<Case> cases = {
      {"δρομος", {"greek.md"}},  // the capital sigma ends a word: final form
      {"δρομοσ", {}},
      {"ΔΡΟΜΟΣ", {"greek.md"}},
      {"δρόμος", {}},
      {"GRÖßE", {"german.md"}},  // the page that is not UTF-8 is no hit
      {"strasse", {"german.md"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> paths;
    for (const auto& r : search_vault_blocking(v.root(), c.query)) paths.push_back(r.path);
    EXPECT_EQ(paths, c.paths) << c.query;
  }
}

TEST(SearchVault, AsciiQueryOnPagesWhoseLowerCaseChangesLength) {
  // The snippet is cut from the text as read at the offset of the hit in the lower-cased text;
  // characters that lower-case to another length or to ASCII letters move or make that hit.
  QueryVault v;
  const std::vector<std::pair<std::string, std::string>> pages = {
      {"kelvin.md", "A \xE2\x84\xAAilo of flour and more words after it"},  // KELVIN SIGN is "k"
      {"dotted.md", "X\xC4\xB0Y here"},                                     // U+0130 is "i" + dot
      {"grows.md", std::string(30, 'a') + " \xC8\xBA\xC8\xBA\xC8\xBA kilo " + std::string(80, 'b')},
      {"shrinks.md", "\xE2\x84\xAA\xE2\x84\xAA\xE2\x84\xAA padding words KILO " + std::string(70, 'c')},
      {"plain.md", "nothing to see"},
  };
  for (const auto& [path, text] : pages) v.write(path, text);
  for (const std::string query : {"kilo", "xi", "KILO", "zzz"}) {
    std::vector<SearchResult> expected;
    for (const auto& [path, text] : pages) {
      const std::size_t pos = to_lowercase(text).find(to_lowercase(query));
      if (pos == std::string::npos) continue;
      expected.push_back(
          {path, path.substr(0, path.size() - 3), search_snippet(text, pos, query.size()), 0.5});
    }
    std::vector<SearchResult> found = search_vault_blocking(v.root(), query);
    const auto by_path = [](const SearchResult& a, const SearchResult& b) { return a.path < b.path; };
    std::sort(found.begin(), found.end(), by_path);  // a walk of one folder: no defined order
    std::sort(expected.begin(), expected.end(), by_path);
    EXPECT_EQ(found, expected) << query;
  }
}

TEST(PageWalk, HiddenPlacesAndNamesAreSkippedByAllThree) {
  QueryVault v(".hidden-parent/vault");
  v.write("a.md", "---\ntags: [x]\n---\nword");
  v.write("_meta/templates/t.md", "---\ntags: [x]\n---\nword");
  v.write(".trash/t.md", "---\ntags: [x]\n---\nword");
  v.write("node_modules/m.md", "---\ntags: [x]\n---\nword");
  v.write("sub/.dot.md", "---\ntags: [x]\n---\nword");
  v.write("sub/x.MD", "---\ntags: [x]\n---\nword");
  v.mkdir("notes.md");
  EXPECT_EQ(search_vault_blocking(v.root(), "word").size(), 1u);
  EXPECT_EQ(get_pages_with_tag_blocking(v.root(), "x"), (std::vector<PageListEntry>{{"a", "a.md"}}));
  // The folder named notes.md is listed (its read fails) but is never a hit or a tag page.
  EXPECT_EQ(testing::sorted(get_all_pages_blocking(v.root())),
            (std::vector<PageListEntry>{{"a", "a.md"}, {"notes", "notes.md"}}));
}

TEST(PageLists, SortByLowerCasedTitleKeepingWalkOrderForTies) {
  QueryVault v;
  v.write("one.md", "---\ntitle: beta\n---\n");
  v.write("two.md", "---\ntitle: Beta\n---\n");
  v.write("three.md", "---\ntitle: BETA\n---\n");
  v.write("alpha.md", "no header");
  v.write("bad.md", "---\ntitle: Zed\n---\n\xff");
  const auto single = get_all_pages_blocking(v.root(), ScanThreads{1});
  ASSERT_EQ(single.size(), 5u);
  EXPECT_EQ(single[0], (PageListEntry{"alpha", "alpha.md"}));
  EXPECT_EQ(single[1], (PageListEntry{"bad", "bad.md"}));  // unreadable: listed under its file name
  for (std::size_t i = 2; i < 5; ++i) EXPECT_EQ(to_lowercase(single[i].first), "beta");  // ties sit together
  EXPECT_EQ(single, get_all_pages_blocking(v.root(), ScanThreads{3}));
  EXPECT_TRUE(get_all_pages_blocking(v.base() / "missing").empty());
}

TEST(TagPages, MatchIgnoringCaseOnHeaderTagsOnly) {
  struct Case {
    std::string header_tags;
    std::string requested;
    bool listed;
  };
  const std::vector<Case> cases = {
      {"tags: [Project, x]", "project", true},  {"tags: project", "PROJECT", true},
      {"tags: [\"Project\"]", "project", true}, {"tags: [#project]", "project", false},
      {"tags: [project]", "#project", false},   {"tags: [projects]", "project", false},
      {"tags: []", "project", false},           {"tags: [ΣΟΦΟΣ]", "σοφος", true},
  };
  for (const auto& c : cases) {
    QueryVault v;
    v.write("p.md", "---\n" + c.header_tags + "\n---\nbody #project");
    EXPECT_EQ(get_pages_with_tag_blocking(v.root(), c.requested).size(), c.listed ? 1u : 0u) << c.header_tags;
  }
}

TEST(TagPages, PlaceholdersAreNeverListed) {
  QueryVault v;
  v.write("p.md", "---\ntags: [x]\n---\n");
  v.write("q.md", "---\ntags: [x]\n---\n");
  v.make_placeholder("q.md");
  EXPECT_EQ(get_pages_with_tag_blocking(v.root(), "x"), (std::vector<PageListEntry>{{"p", "p.md"}}));
}

}  // namespace
}  // namespace noteloom::vault
