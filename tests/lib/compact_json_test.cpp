#include "lib/compact_json.h"

#include <gtest/gtest.h>

#include <string>

namespace noteloom {
namespace {

std::string serialiser_text(const Json& value) {
  return value.dump(-1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::strict);
}

// Strings around the eight-byte fast path: escapes and multi-byte characters at every offset.
TEST(CompactJson, WritesWhatTheSerialiserWrites) {
  std::string all_controls;
  for (int c = 0; c < 0x20; ++c) all_controls += static_cast<char>(c);
  const std::string texts[] = {
      "",
      "plain ascii text that runs well past eight bytes",
      "quote \" and backslash \\ inside",
      all_controls,
      "delete \x7f stays",
      "caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80 end",
      "\xf0\x9f\x98\x80",
      "12345678\n12345678\"",
      "1234567\xc3\xa9",
  };
  for (const std::string& text : texts) {
    for (std::size_t shift = 0; shift < 9; ++shift) {
      const std::string shifted = std::string(shift, 'x') + text;
      std::string out;
      ASSERT_TRUE(append_compact_json_string(out, shifted));
      EXPECT_EQ(out, serialiser_text(Json(shifted))) << "shift " << shift;
    }
  }
  const Json tree =
      Json::parse(R"({"b":[1,-2,18446744073709551615,2.5,true,false,null],"a":{"z":"\u0001","y":{}},"":[]})");
  std::string out;
  ASSERT_TRUE(append_compact_json(out, tree));
  EXPECT_EQ(out, serialiser_text(tree));
}

TEST(CompactJson, RefusesWhatIsNotUtf8) {
  const std::string invalid[] = {
      "\x80",              // a continuation byte alone
      "\xc0\xaf",          // an overlong form
      "\xe0\x80\xaf",      // another
      "\xed\xa0\x80",      // a surrogate
      "\xf4\x90\x80\x80",  // above U+10FFFF
      "abc\xe4\xb8",       // cut short at the end
      "12345678\xff",      // an impossible byte after the fast path
  };
  for (const std::string& text : invalid) {
    std::string out;
    EXPECT_FALSE(append_compact_json_string(out, text)) << testing::PrintToString(text);
    EXPECT_THROW(serialiser_text(Json(text)), Json::exception) << "the serialiser refuses it too";
  }
}

}  // namespace
}  // namespace noteloom
