// The lower-casing and wikilink scanners under the queries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/unicode_lower.h"
#include "vault/queries/wikilink_scan.h"
#include "vault/unicode_text.h"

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
      {"\xC4\xB0stanbul", "i\xCC\x87stanbul"},  // U+0130 becomes two characters
      {"ΟΔΟΣ", "οδος"},                         // final sigma at the end of a word
      {"ΣΑΣ ΣΑ", "σας σα"},                     // initial sigma stays medial form
      {"Σ", "σ"},                               // alone: not preceded by a cased letter
      {"ΑΣ'Α", "ασ'α"},                         // case-ignorable apostrophe, then cased: not final
      {"\xE2\x84\xAA", "k"},                    // KELVIN SIGN shrinks to one byte
      {"\xC8\xBA", "\xE2\xB1\xA5"},             // U+023A grows from two bytes to three
      {"日本語", "日本語"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_lowercase(c.in), c.out) << c.in;
}

TEST(UnicodeLower, Utf8Validity) {
  EXPECT_TRUE(is_valid_utf8("plain ascii text longer than eight bytes"));
  EXPECT_TRUE(is_valid_utf8("ascii then Größe"));
  EXPECT_FALSE(is_valid_utf8("ascii then \xff"));
  EXPECT_FALSE(is_valid_utf8("twelve bytes\xC3"));
  EXPECT_EQ(first_non_ascii("abcdefghij\xC3\xA9"), 10u);
  // The word-at-a-time check agrees with the byte-by-byte decoder (valid exactly when the lossy
  // conversion changes nothing) on every kind of sequence, placed
  // both at the start and after a run of ASCII long enough to be skipped a word at a time.
  const std::vector<std::string> sequences = {"\xC3\xA9",
                                              "\xC2\x80",
                                              "\xC1\xBF",
                                              "\xC0\x80",
                                              "\xDF\xBF",
                                              "\xE0\xA0\x80",
                                              "\xE0\x9F\xBF",
                                              "\xED\x9F\xBF",
                                              "\xED\xA0\x80",
                                              "\xEF\xBF\xBF",
                                              "\xF0\x90\x80\x80",
                                              "\xF0\x8F\xBF\xBF",
                                              "\xF4\x8F\xBF\xBF",
                                              "\xF4\x90\x80\x80",
                                              "\xF5\x80\x80\x80",
                                              "\xE2\x84",
                                              "\xF0\x9F\x98",
                                              "\x80",
                                              "\xFF",
                                              "\xE2\x84\xAA",
                                              "\xC3\x28",
                                              "\xE2\x28\xA1",
                                              "\xF0\x9F\x98\x28"};
  for (const std::string& seq : sequences) {
    for (const std::string& text :
         {seq, seq + "tail", "sixteen ascii by" + seq, "sixteen ascii by" + seq + "x"}) {
      EXPECT_EQ(is_valid_utf8(text), to_utf8_lossy(text) == text) << testing::PrintToString(text);
    }
  }
  // A non-ASCII byte on every place of the blocks the ASCII runs are skipped in.
  for (std::size_t ascii = 0; ascii <= 70; ++ascii) {
    for (const std::string& seq : {std::string("\xC3\xA9"), std::string("\xFF")}) {
      const std::string text = std::string(ascii, 'a') + seq + std::string(ascii % 37, 'b');
      EXPECT_EQ(first_non_ascii(text), ascii);
      EXPECT_EQ(is_valid_utf8(text), to_utf8_lossy(text) == text) << ascii;
    }
    EXPECT_EQ(first_non_ascii(std::string(ascii, 'a')), ascii);
  }
}

// Every byte value, at every place of the eight-byte steps and in the tail, copied or in place:
// only "A".."Z" change.
TEST(UnicodeLower, LowerAsciiBytesChangesOnlyAsciiCapitals) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  for (std::size_t shift = 0; shift < 9; ++shift) {
    const std::string text = std::string(shift, 'Q') + all;
    std::string expected = text;
    for (char& c : expected) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    std::string copied(text.size(), '\0');
    lower_ascii_bytes(text.data(), text.size(), copied.data());
    EXPECT_EQ(copied, expected) << shift;
    std::string in_place = text;
    lower_ascii_bytes(in_place.data(), in_place.size(), in_place.data());
    EXPECT_EQ(in_place, expected) << shift;
  }
}

TEST(UnicodeLower, FindAsciiIgnoringCase) {
  struct Case {
    std::string text, needle;
    std::size_t at;
  };
  const std::string long_run(16380, 'x');
  const std::vector<Case> cases = {
      {"", "", 0},
      {"abc", "", 0},
      {"The Quarterly Plan", "quarterly", 4},
      {"QUARTERLY", "quarterly", 0},
      {"quarter", "quarterly", std::string_view::npos},
      {"Gr\xC3\x96\xC3\x9F"
       "e PLAN",
       "plan", 8},                              // other bytes stay as they are
      {"\xC3\x89t\xC3\xA9 [@Z`]", "[@z`]", 6},  // only A..Z change
      {"\xC3\x89t\xC3\xA9 [@Z`]", "[`z`]", std::string_view::npos},
      {long_run + "QUARTERLY", "quarterly", 16380},  // across the seam between two blocks
      {long_run + "xxxx" + "Quarterly" + long_run, "quarterly", 16384},
      {long_run + long_run + "end", "xend", 32759},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find_ascii_ignoring_case(c.text, c.needle), c.at)
        << c.needle << " in " << c.text.size() << " bytes";
  }
}

TEST(UnicodeLower, FindInLowercaseMatchesTheWholeLowerCasedText) {
  // Pieces are about 16 KiB: matches across their seams, characters that change length before a
  // match and a final sigma whose context lies in the piece before must all come out as in the
  // whole lower-cased text.
  const std::string run(16382, 'a');
  struct Case {
    std::string text, needle;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"Größe", ""},
      {"STRASSE und GRÖSSE", "grösse"},
      {run + "QUARTERLY", "quarterly"},
      {run + "\xC8\xBA" + run + "Ende", "ende"},      // U+023A grows by a byte
      {"\xE2\x84\xAA" + run + run + "Kilo", "kilo"},  // KELVIN SIGN shrinks by two
      {run + "\xE2\x84\xAAILO", "kilo"},
      {run + "Α\xCE\xA3 x", "ας x"},  // final sigma after the seam
      {run + "Α\xCE\xA3 x", "ασ x"},
      {run + "\xC4\xB0stanbul", "i\xCC\x87stanbul"},
      {run + run + "no", "yes"},
  };
  std::string scratch;
  for (const auto& c : cases) {
    EXPECT_EQ(find_in_lowercase(c.text, c.needle, scratch), to_lowercase(c.text).find(c.needle))
        << c.needle << " in " << c.text.size() << " bytes";
  }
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

// Targets and aliases of every length up to past several 16-byte blocks, with the stop
// characters landing on each place of a block.
TEST(WikilinkScan, LongTargetsAndAliasesStopAtTheRightCharacter) {
  for (std::size_t len = 1; len <= 40; ++len) {
    const std::string target(len, 'a');
    SCOPED_TRACE("target length " + std::to_string(len));
    EXPECT_EQ(link_targets("x [[" + target + "]] y"), std::vector<std::string>{target});
    EXPECT_EQ(link_targets("[[" + target + "\n]]"), std::vector<std::string>{});
    EXPECT_EQ(link_targets("[[" + target + "]x]] [[b]]"), std::vector<std::string>{"b"});
    EXPECT_EQ(link_targets("[[" + target), std::vector<std::string>{});
    for (std::size_t alias = 1; alias <= 34; alias += 11) {
      const std::string text(alias, 'z');
      EXPECT_EQ(link_targets("[[" + target + "|" + text + "]]"), std::vector<std::string>{target});
      EXPECT_EQ(link_targets("[[" + target + "|" + text + "\n]] [[c]]"), std::vector<std::string>{"c"});
      EXPECT_EQ(link_targets("[[" + target + "|" + text + "|q]]"), std::vector<std::string>{target});
    }
  }
}

TEST(WikilinkScan, StatisticsPatternCountsAcrossLinesAndAliases) {
  struct Case {
    std::string text;
    std::size_t count;
  };
  const std::vector<Case> cases = {
      {"", 0},        {"[[a]]", 1},       {"[[a|b]]", 1}, {"[[a\nb]]", 1}, {"[[]]", 0},
      {"[[a]b]]", 0}, {"[[a]] [[b]]", 2}, {"[[[[a]]", 1}, {"[[a", 0},      {"]] [[a]]]", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(count_bracket_links(c.text), c.count) << c.text;
}

}  // namespace
}  // namespace noteloom::vault
