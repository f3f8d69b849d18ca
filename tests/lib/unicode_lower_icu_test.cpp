// The lower-casing checked against ICU: every code point alone against ICU's simple mapping, and
// whole texts against ICU's full lower-casing in the root locale (which applies the same
// final-sigma rule and the same one full mapping, U+0130).
#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <cstdio>
#include <map>
#include <string>

#include "lib/unicode_lower.h"

namespace noteloom {
namespace {

std::string utf8_of(char32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

bool is_surrogate(char32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }

// Where a lone character's lower case differs from ICU's simple mapping on purpose.
const std::map<char32_t, std::string> kDeliberate = {
    // The full mapping: LATIN CAPITAL LETTER I WITH DOT ABOVE keeps its dot as a combining mark
    // (U+0069 U+0307), so that a search for the lower-cased word still finds it; the simple mapping
    // drops the dot.
    {0x130, "i\xCC\x87"},
};

TEST(UnicodeLowerAgainstIcu, EveryCodePointAloneIsIcusSimpleMapping) {
  std::string differences;  // the first few, with how many in all
  std::size_t count = 0;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (is_surrogate(cp)) continue;
    const std::string ours = to_lowercase(utf8_of(cp));
    const auto deliberate = kDeliberate.find(cp);
    const std::string expected = deliberate != kDeliberate.end()
                                     ? deliberate->second
                                     : utf8_of(static_cast<char32_t>(u_tolower(static_cast<UChar32>(cp))));
    if (ours != expected && ++count <= 20) {
      char name[16];
      std::snprintf(name, sizeof name, " U+%04X", static_cast<unsigned>(cp));
      differences += name;
    }
  }
  EXPECT_EQ(count, 0u) << "code points lower-cased unlike ICU, among them" << differences;
}

TEST(UnicodeLowerAgainstIcu, EachDeliberateDifferenceIsOne) {
  // An exception that ICU agrees with is stale and would hide nothing.
  for (const auto& [cp, text] : kDeliberate) {
    EXPECT_NE(utf8_of(static_cast<char32_t>(u_tolower(static_cast<UChar32>(cp)))), text)
        << std::hex << static_cast<unsigned>(cp);
  }
}

// ICU's full lower-casing of `text` in the root locale, as UTF-8.
std::string icu_lowercase(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  std::u16string wide(text.size() + 1, u'\0');
  int32_t wide_size = 0;
  u_strFromUTF8(wide.data(), static_cast<int32_t>(wide.size()), &wide_size, text.data(),
                static_cast<int32_t>(text.size()), &status);
  std::u16string lowered(wide_size * 3 + 1, u'\0');
  const int32_t lowered_size =
      u_strToLower(lowered.data(), static_cast<int32_t>(lowered.size()), wide.data(), wide_size, "", &status);
  std::string out(static_cast<std::size_t>(lowered_size) * 3 + 1, '\0');
  int32_t out_size = 0;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &out_size, lowered.data(), lowered_size, &status);
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  out.resize(static_cast<std::size_t>(out_size));
  return out;
}

TEST(UnicodeLowerAgainstIcu, WholeTextsAreIcusFullLowerCasing) {
  const struct {
    std::string text;
    std::string lowered;  // written out, so that a change in ICU cannot hide a change here
  } cases[] = {
      {"", ""},
      {"ΟΔΟΣ Straße", "οδος straße"},
      // A long ASCII run (taken many bytes at a time) with characters of every length between.
      {"THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG \xC3\x80\xC3\x89 \xE2\x84\xAA\xE2\x84\xA6 "
       "\xF0\x90\x90\x80 "
       "AND THE END OF THE LINE",
       "the quick brown fox jumps over the lazy dog \xC3\xA0\xC3\xA9 k\xCF\x89 \xF0\x90\x90\xA8 "
       "and the end of the line"},
      // Final sigma: after a cased letter and before none, skipping case-ignorable marks and
      // punctuation both ways.
      {"Σ", "σ"},
      {"ΣΑΣ.", "σας."},
      {"ΑΣ'Β", "ασ'β"},
      {"ΑΣ\xCC\x81", "ας\xCC\x81"},
      {"Α'Σ 1Σ", "α'ς 1σ"},
      {"\xC4\xB0STANBUL", "i\xCC\x87stanbul"},
      {"Ǆ ǅ ǆ", "ǆ ǆ ǆ"},
      {"ДОБРЫЙ ДЕНЬ, Mr. Ωmega", "добрый день, mr. ωmega"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_lowercase(c.text), c.lowered) << c.text;
    EXPECT_EQ(icu_lowercase(c.text), c.lowered) << c.text;
  }
}

}  // namespace
}  // namespace noteloom
