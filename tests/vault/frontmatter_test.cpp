// The page header readers: the full parser, the light readers and the body split.
#include "vault/frontmatter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace noteloom::vault {
namespace {

using Tags = std::vector<std::string>;

TEST(ParseFrontmatter, ReadsTheSimplePage) {
  const std::string page = "---\ntitle: Alpha\n---\nBody";
  auto fm = parse_frontmatter(page);
  ASSERT_TRUE(fm.has_value());
  Frontmatter expected;
  expected.title = "Alpha";
  EXPECT_EQ(*fm, expected);
  EXPECT_EQ(strip_frontmatter_body(page), "Body");
}

TEST(ParseFrontmatter, ReadsEveryField) {
  auto fm = parse_frontmatter(
      "---\ntitle: T\narea: capture\ntype: readme\ncreated: 2026-01-02\nupdated: x\nconfidence: high\n"
      "tags: [a, b]\nother: ignored\n---\n");
  ASSERT_TRUE(fm.has_value());
  EXPECT_EQ(fm->title, "T");
  EXPECT_EQ(fm->area, "capture");
  EXPECT_EQ(fm->type, "readme");
  EXPECT_EQ(fm->created, "2026-01-02");
  EXPECT_EQ(fm->updated, "x");
  EXPECT_EQ(fm->confidence, "high");
  EXPECT_EQ(fm->tags, (Tags{"a", "b"}));
}

struct HeaderCase {
  const char* name;
  std::string text;
  bool has_header;
  std::optional<std::string> title;  // parse_frontmatter's title when there is a header
};

class HeaderForms : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderForms, ParsesAsExpected) {
  const auto& c = GetParam();
  auto fm = parse_frontmatter(c.text);
  ASSERT_EQ(fm.has_value(), c.has_header);
  if (fm) {
    EXPECT_EQ(fm->title, c.title);
  }
  if (!c.has_header) {
    EXPECT_EQ(strip_frontmatter_body(c.text), c.text);
    EXPECT_EQ(extract_simple_prop(c.text, "title"), "");
    EXPECT_EQ(extract_title_from_frontmatter_str(c.text), std::nullopt);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, HeaderForms,
    ::testing::Values(
        HeaderCase{"NoClosingMarker", "---\ntitle: A\nbody text\n", false, std::nullopt},
        HeaderCase{"DashesRightAfterOpening", "---\n---\nBody\n", false, std::nullopt},
        HeaderCase{"EmptyHeader", "---\n\n---\nBody", true, std::nullopt},
        HeaderCase{"CrLfFromTheFirstLine", "---\r\ntitle: A\r\n---\r\nBody", false, std::nullopt},
        HeaderCase{"CrLfAfterTheFirstLine", "---\ntitle: A\r\n---\r\nBody", true, "A"},
        HeaderCase{"ByteOrderMark", "\xEF\xBB\xBF---\ntitle: A\n---\n", false, std::nullopt},
        HeaderCase{"BlankLineFirst", "\n---\ntitle: A\n---\n", false, std::nullopt},
        HeaderCase{"ColonInValue", "---\ntitle: Meeting: notes\n---\n", true, "Meeting: notes"},
        HeaderCase{"QuotedValue", "---\ntitle: \"Alpha\"\n---\n", true, "Alpha"},
        HeaderCase{"BlankInsideQuotes", "---\ntitle: \"Meeting: \"\n---\n", true, "Meeting: "},
        HeaderCase{"SingleQuotesStay", "---\ntitle: 'A'\n---\n", true, "'A'"},
        HeaderCase{"ManyQuotes", "---\ntitle: \"\"A\"\n---\n", true, "A"},
        HeaderCase{"LastNonEmptyWins", "---\ntitle: A\ntitle: B\n---\n", true, "B"},
        HeaderCase{"EmptyDoesNotClear", "---\ntitle: A\ntitle:\n---\n", true, "A"},
        HeaderCase{"OnlyQuotesIsEmpty", "---\ntitle: A\ntitle: \"\"\n---\n", true, "A"},
        HeaderCase{"EmptyTitleAlone", "---\ntitle:\n---\n", true, std::nullopt},
        HeaderCase{"KeyIsCaseSensitive", "---\nTitle: A\n---\n", true, std::nullopt},
        HeaderCase{"BlankBeforeColon", "---\ntitle : A\n---\n", true, "A"},
        HeaderCase{"UnicodeSpaceTrimmed", "---\ntitle:\xC2\xA0 A\xE3\x80\x80\n---\n", true, "A"},
        HeaderCase{"DashLineEndsHeader", "---\ntitle: A\n---x\ntitle: B\n---\n", true, "A"},
        HeaderCase{"LineWithoutColonIgnored", "---\njust words\ntitle: A\n---\n", true, "A"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(ParseFrontmatter, EmptyHeaderHasEveryFieldAbsent) {
  auto fm = parse_frontmatter("---\n\n---\n");
  ASSERT_TRUE(fm.has_value());
  EXPECT_EQ(*fm, Frontmatter{});
  const Json json = to_json(*fm);
  ASSERT_EQ(json.size(), 7u);
  for (const char* key : {"title", "area", "type", "created", "updated", "confidence", "tags"}) {
    ASSERT_TRUE(json.contains(key)) << key;
    EXPECT_TRUE(json[key].is_null()) << key;
  }
}

struct TagsCase {
  const char* name;
  std::string header_lines;
  std::optional<Tags> tags;
};

class TagsForms : public ::testing::TestWithParam<TagsCase> {};

TEST_P(TagsForms, ParsesAsExpected) {
  auto fm = parse_frontmatter("---\n" + GetParam().header_lines + "---\n");
  ASSERT_TRUE(fm.has_value());
  EXPECT_EQ(fm->tags, GetParam().tags);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TagsForms,
    ::testing::Values(TagsCase{"Bracketed", "tags: [a, b]\n", Tags{"a", "b"}},
                      TagsCase{"Plain", "tags: a, b\n", Tags{"a", "b"}},
                      TagsCase{"DoubleBrackets", "tags: [[a]]\n", Tags{"a"}},
                      TagsCase{"QuotedItems", "tags: [\"a\", \"b c\"]\n", Tags{"a", "b c"}},
                      TagsCase{"DuplicatesStay", "tags: [a, b, a]\n", Tags{"a", "b", "a"}},
                      TagsCase{"EmptyPiecesDropped", "tags: a,,b\n", Tags{"a", "b"}},
                      TagsCase{"CaseAndHashKept", "tags: [#A, b]\n", Tags{"#A", "b"}},
                      TagsCase{"EmptyBrackets", "tags: []\n", std::nullopt},
                      TagsCase{"EmptyLine", "tags:\n", std::nullopt},
                      TagsCase{"BlockListIgnored", "tags:\n- a\n- b\n", std::nullopt},
                      TagsCase{"EmptyKeepsEarlier", "tags: [a]\ntags: []\n", Tags{"a"}},
                      TagsCase{"LaterListReplaces", "tags: [a]\ntags: [b]\n", Tags{"b"}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(ExtractTagsList, StripsMixedBracketsAtBothEnds) {
  EXPECT_EQ(extract_tags_list("][a, b]["), (Tags{"a", "b"}));
  EXPECT_EQ(extract_tags_list(""), Tags{});
}

TEST(LightReaders, FirstLineWins) {
  const std::string page = "---\ntitle: A\ntitle: B\n---\n";
  EXPECT_EQ(parse_frontmatter(page)->title, "B");
  EXPECT_EQ(extract_simple_prop(page, "title"), "A");
  EXPECT_EQ(extract_title_from_frontmatter_str(page), "A");
}

TEST(LightReaders, EmptyTitleLineIsPresentAndEmpty) {
  const std::string page = "---\ntitle:\ntitle: B\n---\n";
  EXPECT_EQ(extract_title_from_frontmatter_str(page), std::optional<std::string>(""));
  EXPECT_EQ(extract_simple_prop(page, "title"), "");
  EXPECT_EQ(extract_title_from_frontmatter_str("---\narea: x\n---\n"), std::nullopt);
}

TEST(LightReaders, BlankBeforeColonDoesNotMatch) {
  const std::string page = "---\ntitle : A\n---\n";
  EXPECT_EQ(extract_simple_prop(page, "title"), "");
  EXPECT_EQ(extract_title_from_frontmatter_str(page), std::nullopt);
}

TEST(LightReaders, TrimsLinesAndUnquotes) {
  const std::string page = "---\n  status:  \"done\"  \r\nweird: \"a: b\"\n---\n";
  EXPECT_EQ(extract_simple_prop(page, "status"), "done");
  EXPECT_EQ(extract_simple_prop(page, "weird"), "a: b");
  EXPECT_EQ(extract_simple_prop(page, "missing"), "");
  // A key that is only a prefix of the line's key does not match.
  EXPECT_EQ(extract_simple_prop(page, "stat"), "");
}

TEST(LightReaders, ManyKeysInOnePassReadAsOneKeyAtATime) {
  const std::string_view keys[] = {"title", "area", "type", "tags", "stat", "status"};
  for (const std::string page : {
           "---\ntitle: A\ntitle: B\narea: x\n---\n",
           "---\ntitle:\n  status:  \"done\"  \r\ntype : t\ntags: [a, b]\narea: \"w: v\"\n---\nbody\n",
           "---\n---\n", "no header\ntitle: A\n",
           "---\narea: x\ntitle: T\narea: y",  // never closed
       }) {
    std::optional<std::string> values[std::size(keys)];
    extract_simple_props(page, keys, values);
    for (std::size_t k = 0; k < std::size(keys); ++k) {
      EXPECT_EQ(values[k].value_or(""), extract_simple_prop(page, keys[k])) << page << " / " << keys[k];
    }
    EXPECT_EQ(values[0], extract_title_from_frontmatter_str(page)) << page;
  }
}

struct BodyCase {
  const char* name;
  std::string text;
  std::string body;
};

class BodySplit : public ::testing::TestWithParam<BodyCase> {};

TEST_P(BodySplit, StripsTheHeader) { EXPECT_EQ(strip_frontmatter_body(GetParam().text), GetParam().body); }

INSTANTIATE_TEST_SUITE_P(Table, BodySplit,
                         ::testing::Values(BodyCase{"OneLineFeedSkipped", "---\na: b\n---\n\nBody", "\nBody"},
                                           BodyCase{"NothingAfter", "---\na: b\n---", ""},
                                           BodyCase{"BlankAfterDashes", "---\na: b\n--- \nBody", " \nBody"},
                                           BodyCase{"FourDashes", "---\na: b\n----\nBody", "-\nBody"},
                                           BodyCase{"CrLfClosing", "---\na: b\r\n---\r\nBody", "\r\nBody"},
                                           BodyCase{"NoHeader", "Body only", "Body only"}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(StripFrontmatterBody, ReturnsAViewIntoTheText) {
  const std::string page = "---\na: b\n---\nBody";
  const std::string_view body = strip_frontmatter_body(page);
  EXPECT_EQ(body.data(), page.data() + page.size() - 4);
}

TEST(FileStemText, DropsTheLastExtension) {
  EXPECT_EQ(file_stem_text("notes.final.md"), "notes.final");
  EXPECT_EQ(file_stem_text("plain"), "plain");
  EXPECT_EQ(file_stem_text("bad\xFF.md"), "bad\xEF\xBF\xBD");
}

TEST(FileStemText, FollowsThePathStemRules) {
  for (const std::string name : {"a.md", ".md", ".profile", ".a", ".", "..", "...", "a.", "a..b", "..md",
                                 "a b.c d", "dir/x.md", "dir/", "/", "a\\b.md", "", "x.tar.gz", "\xFF.md"}) {
    EXPECT_EQ(file_stem_view(name), std::filesystem::path(name).stem().native()) << name;
  }
}

}  // namespace
}  // namespace noteloom::vault
