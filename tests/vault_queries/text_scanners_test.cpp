// The lower-casing and wikilink scanners under the queries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vault/queries/unicode_lower.h"
#include "vault/queries/wikilink_scan.h"

namespace noteloom::vault {
namespace {

TEST(UnicodeLower, FullMappingAndFinalSigma) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"Hello WORLD 123", "hello world 123"},
      {"Straße GRÖSSE", "straße grösse"},
      {"\xC4\xB0stanbul", "i\xCC\x87stanbul"},           // U+0130 becomes two characters
      {"ΟΔΟΣ", "οδος"},                                  // final sigma at the end of a word
      {"ΣΑΣ ΣΑ", "σας σα"},                              // initial sigma stays medial form
      {"Σ", "σ"},                                        // alone: not preceded by a cased letter
      {"ΑΣ'Α", "ασ'α"},                                  // case-ignorable apostrophe, then cased: not final
      {"\xE2\x84\xAA", "k"},                             // KELVIN SIGN shrinks to one byte
      {"\xC8\xBA", "\xE2\xB1\xA5"},                      // U+023A grows from two bytes to three
      {"日本語", "日本語"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_lowercase(c.in), c.out) << c.in;
}

TEST(UnicodeLower, Utf8Validity) {
  EXPECT_TRUE(is_valid_utf8_fast("plain ascii text longer than eight bytes"));
  EXPECT_TRUE(is_valid_utf8_fast("ascii then Größe"));
  EXPECT_FALSE(is_valid_utf8_fast("ascii then \xff"));
  EXPECT_FALSE(is_valid_utf8_fast("twelve bytes\xC3"));
  EXPECT_EQ(first_non_ascii("abcdefghij\xC3\xA9"), 10u);
}

std::vector<std::string> link_targets(std::string_view text) {
  std::vector<std::string> out;
  for_each_wikilink(text, [&](std::string_view t) {
    out.emplace_back(t);
    return true;
  });
  return out;
}

TEST(WikilinkScan, LinkPatternMatchesLikeTheRegularExpression) {
  struct Case {
    std::string text;
    std::vector<std::string> targets;
  };
  const std::vector<Case> cases = {
      {"[[Plan]]", {"Plan"}},
      {"a [[Plan|see it]] b [[Other]]", {"Plan", "Other"}},
      {"[[ Plan |x]]", {" Plan "}},
      {"[[]]", {}},
      {"[[a|]]", {}},
      {"[[a|]] [[b]]", {"b"}},
      {"[[a\nb]]", {}},
      {"[[a|b\nc]]", {}},
      {"[[[a]]", {"[a"}},
      {"[[a]b]] [[c]]", {"c"}},
      {"[[a|b|c]]", {"a"}},
      {"[[a|b]c]] [[d]]", {"d"}},
      {"[[x [[y]]", {"x [[y"}},
      {"[[unclosed", {}},
      {"[[Plan#Goals]]", {"Plan#Goals"}},
  };
  for (const auto& c : cases) EXPECT_EQ(link_targets(c.text), c.targets) << c.text;
}

TEST(WikilinkScan, StatisticsPatternCountsAcrossLinesAndAliases) {
  struct Case {
    std::string text;
    std::size_t count;
  };
  const std::vector<Case> cases = {
      {"", 0},          {"[[a]]", 1},          {"[[a|b]]", 1},       {"[[a\nb]]", 1}, {"[[]]", 0},
      {"[[a]b]]", 0},   {"[[a]] [[b]]", 2},    {"[[[[a]]", 1},       {"[[a", 0},      {"]] [[a]]]", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(count_bracket_links(c.text), c.count) << c.text;
}

}  // namespace
}  // namespace noteloom::vault
