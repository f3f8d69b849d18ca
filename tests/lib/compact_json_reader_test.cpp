#include "lib/compact_json_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/bounded_json.h"
#include "lib/compact_json.h"

namespace noteloom {
namespace {

// What the compact writer makes of the text's value; empty when the text is not JSON.
std::string rewritten(std::string_view text) {
  auto value = parse_bounded_json(text);
  std::string out;
  if (value) {
    EXPECT_TRUE(append_compact_json(out, *value)) << text;
  }
  return out;
}

// A text is taken as compact exactly when the writer would give it back unchanged.
TEST(CompactJsonReader, TakesExactlyTheTextsTheWriterWrites) {
  const std::string texts[] = {
      R"({"a":1,"b":[true,false,null],"c":{"d":"e"}})",
      R"({"b":1,"a":2})",  // keys out of order
      R"({"a":1,"a":2})",  // a key twice
      R"({"a": 1})",       // white space
      R"( {"a":1})",
      R"({"":[],"\n":1,"\u001f":2})",  // escaped keys sort by their values
      R"({"\n":1,"":2})",
      R"({"Z":1,"a":2,"é":3})",
      R"({"é":1,"a":2})",
      R"("quote \" backslash \\ controls \b\t\n\f\r\u0001\u001f")",
      R"("\/")",
      R"("\u0041")",
      R"("\u000a")",
      R"("\u001F")",
      R"("é 中文 😀")",
      R"("\u00e9")",
      R"("\ud83d\ude00")",
      "\"\x7f\"",
      "\"\t\"",
      "\"\xc3\"",
      "\"\xed\xa0\x80\"",
      "0",
      "-0",
      "12",
      "012",
      "-12",
      "9223372036854775807",
      "-9223372036854775808",
      "18446744073709551615",
      "18446744073709551616",
      "-9223372036854775809",
      "1.5",
      "1.50",
      "1.0",
      "1e2",
      "100.0",
      "-0.0",
      "0.1",
      "1E400",
      "2.",
      ".5",
      "true",
      "tru",
      "nul",
      "[1,2]",
      "[1,]",
      "[]",
      "{}",
      "[1 ]",
      R"({"a":1,})",
      "{\"a\"}",
      "",
      "[",
      "\"open",
  };
  for (const std::string& text : texts) {
    const bool compact = !rewritten(text).empty() && rewritten(text) == text;
    EXPECT_EQ(is_compact_json(text), compact) << text;
  }
}

TEST(CompactJsonReader, RefusesNestingPastTheBound) {
  const auto nested = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  EXPECT_TRUE(is_compact_json(nested(kJsonDepthLimit)));
  EXPECT_FALSE(is_compact_json(nested(kJsonDepthLimit + 1)));
  CompactJsonReader inside("[[]]");
  EXPECT_FALSE(inside.value(kJsonDepthLimit - 1));
  CompactJsonReader scalar("\"a\"");
  EXPECT_TRUE(scalar.value(kJsonDepthLimit));
}

TEST(CompactJsonReader, ReadsMembersInTurnAndDecodesStrings) {
  CompactJsonReader in(R"({"id":"a\"b\\c\n\u0001é","n":-42,"tags":["x","y"],"body":{"k":[1]}})");
  ASSERT_TRUE(in.literal("{\"id\":"));
  const auto id = in.string();
  ASSERT_TRUE(id);
  EXPECT_EQ(decode_compact_string(*id), "a\"b\\c\n\x01\xc3\xa9");
  ASSERT_TRUE(in.literal(",\"n\":"));
  EXPECT_EQ(in.int64(), -42);
  ASSERT_TRUE(in.literal(",\"tags\":"));
  EXPECT_EQ(in.strings(), R"(["x","y"])");
  ASSERT_TRUE(in.literal(",\"body\":"));
  EXPECT_EQ(in.value(1), R"({"k":[1]})");
  EXPECT_FALSE(in.at_end());
  EXPECT_TRUE(in.literal("}"));
  EXPECT_TRUE(in.at_end());

  CompactJsonReader wrong(R"(1.5 ["x",1])");
  EXPECT_FALSE(wrong.int64());
  EXPECT_FALSE(wrong.strings());
}

}  // namespace
}  // namespace noteloom
