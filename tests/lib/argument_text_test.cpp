#include "lib/argument_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "lib/compact_json.h"
#include "lib/ipc_json.h"

namespace noteloom {
namespace {

// What the tree path makes of `text`: the compact text of parse_ipc_json's value, or none when it
// refuses the text.
std::optional<std::string> through_tree(std::string_view text) {
  auto value = parse_ipc_json(text);
  if (!value) return std::nullopt;
  std::string out;
  EXPECT_TRUE(append_compact_json(out, unpack_byte_arrays(std::move(*value)))) << text;
  return out;
}

// The reader's promise: whatever it takes, the tree path takes too, with the same compact text.
void expect_same_as_tree(std::string_view text) {
  const auto written = compact_json_text(text);
  if (!written) return;
  const auto tree = through_tree(text);
  ASSERT_TRUE(tree) << "taken, but the tree path refuses: " << text;
  EXPECT_EQ(*written, *tree) << text;
}

struct Case {
  std::string text;
  bool taken;  // whether the reader takes it (else the tree path decides)
};

TEST(ArgumentText, WritesWhatTheTreePathWritesAndGivesUpOnTheRest) {
  const std::string deep_ok = std::string(kJsonDepthLimit, '[') + std::string(kJsonDepthLimit, ']');
  const std::string too_deep = "[" + deep_ok + "]";
  const Case cases[] = {
      {R"({"b":1,"a":2})", true},
      {R"({ "a" : [ 1 , 2 ] ,  "b" : { } } )", true},
      {"\t\r\n{\"a\":1}\n", true},
      {R"({"a":1,"a":2})", true},                      // the last of a repeated key wins
      {R"({"a":{"y":1,"x":2},"a":[3],"b":0})", true},  // also over a different type
      {R"({"z":{"b":1,"a":{"d":1,"c":2,"d":3}},"":4})", true},
      {R"({"é":1,"a":2,"Z":3,"\u00e9x":4})", true},  // byte order, escaped keys by their value
      {R"({"\n":1,"":2,"\u0000":3})", true},
      // Compact but for member order: sorted in place, nested repeats shrinking their object.
      {R"({"b":{"d":1,"c":{"f":1,"e":2,"f":3}},"a":[{"z":1,"y":2},{"y":3,"y":4}],"a":0})", true},
      {R"({"type":"doc","content":[{"type":"paragraph","attrs":{"id":"p1"},"content":[]}]})", true},
      {R"({"b\n":1,"a":2,"b":3})", true},  // an escaped key: ordered by its value
      {R"("quote \" backslash \\ slash \/ controls \b\t\n\f\r\u0001\u001F \u007f")", true},
      {R"("\u00e9 \u4e2d \ud83d\ude00 é 中 😀")", true},
      {"\"\x7f\"", true},
      {R"("\ud800")", false},           // a lone high surrogate
      {R"("\udc00")", false},           // a lone low surrogate
      {R"("\ud800\u0041")", false},     // a high surrogate before no low one
      {"\"\xc3\"", false},              // cut UTF-8
      {"\"\xed\xa0\x80\"", false},      // an encoded surrogate
      {"\"\xc0\xaf\"", false},          // an overlong form
      {"\"\xf4\x90\x80\x80\"", false},  // past U+10FFFF
      {"\"tab\there\"", false},         // a raw control character
      {"[0,-0,12,-12,9223372036854775807,-9223372036854775808,18446744073709551615]", true},
      {"[18446744073709551616,-9223372036854775809]", true},  // past 64 bits: doubles
      {"[1.5,1.0,-0.0,1e2,1E-2,0.1,123456789012345678901234567890,2.5e-300]", true},
      {"[1e400]", false},
      {"[-1e400]", false},
      {"[01]", false},
      {"[1.]", false},
      {"[.5]", false},
      {"[+1]", false},
      {"[-]", false},
      {"[1,]", false},
      {R"({"a":1,})", false},
      {"[NaN]", false},
      {"[true,false,null]", true},
      {"[tru]", false},
      {"{\"a\"}", false},
      {"{'a':1}", false},
      {"[1]//", false},
      {"[1] [2]", false},
      {"[1]x", false},
      {"", false},
      {"   ", false},
      {"[", false},
      {"\"open", false},
      {std::string("{\"a\":1}\0", 8), false},  // a NUL byte after the value
      {std::string("[\"a\0b\"]", 7), false},
      {"\xef\xbb\xbf{}", false},  // a byte-order mark: the tree path takes it
      {deep_ok, true},
      {too_deep, false},
      {"{}", true},
      {"[]", true},
      {"7", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compact_json_text(c.text).has_value(), c.taken) << c.text;
    expect_same_as_tree(c.text);
  }
}

TEST(ArgumentText, ReadsOnlyObjectsAndFindsTheirMembers) {
  auto args = ArgumentText::read(
      R"( {"vaultPath":"/v","metadata":{"title":"T","rich":{"b":[1,{"y":2,"x":1}],"a":null}},"n":-3,"vaultPath":"/w"} )");
  ASSERT_TRUE(args);
  EXPECT_EQ(args->compact(),
            R"({"metadata":{"rich":{"a":null,"b":[1,{"x":1,"y":2}]},"title":"T"},"n":-3,"vaultPath":"/w"})");
  EXPECT_EQ(args->member("vaultPath"), R"("/w")");
  EXPECT_EQ(args->member("metadata"), R"({"rich":{"a":null,"b":[1,{"x":1,"y":2}]},"title":"T"})");
  EXPECT_EQ(args->member("n"), "-3");
  EXPECT_FALSE(args->member("missing"));
  EXPECT_FALSE(args->member(""));
  EXPECT_TRUE(ArgumentText::read("{}"));
  EXPECT_FALSE(ArgumentText::read("[1]"));
  EXPECT_FALSE(ArgumentText::read("\"text\""));
  EXPECT_FALSE(ArgumentText::read("{\"a\":}"));
}

// A long byte array, which the tree path packs and unpacks again, reads as its numbers.
TEST(ArgumentText, WritesLongByteArraysAsNumbers) {
  std::string text = "{\"data\":[";
  for (std::size_t i = 0; i < kPackedByteArrayMinimum + 5; ++i)
    text += (i == 0 ? "" : ",") + std::to_string(i % 256);
  text += "],\"big\":[255,256]}";
  ASSERT_TRUE(compact_json_text(text));
  expect_same_as_tree(text);
}

// Long strings, which the reader copies as they are when they are already compact and reads
// otherwise: as values and keys, beside escapes, quotes and backslashes, refused where invalid.
TEST(ArgumentText, LongStringsComeOutAsTheTreePathWritesThem) {
  const std::string plain(300, 'x');
  const std::string pieces[] = {
      plain,
      plain + "\\\"" + plain,       // an escaped quote inside
      plain + "\\\\",               // a backslash at the end
      "\\\\\\\"" + plain,           // a backslash and a quote at the start
      plain + "\\n\\t\\u0001é中😀",  // compact escapes and non-ASCII
      plain + "\\/",                // an escape the writer does not write
      plain + "\\u00e9",
      plain + "\\u0041",
  };
  for (const std::string& piece : pieces) {
    const std::string texts[] = {
        "\"" + piece + "\"",
        "{\"a\":\"" + piece + "\",\"" + piece + "\":[\"" + piece + "\",1],\"" + piece + "\":2,\"b\":\"x\"}",
        "[\"" + piece + "\", {\"k\" : \"" + piece + "\"}, \"short\", \"" + piece + "\"]",
    };
    for (const std::string& text : texts) {
      EXPECT_TRUE(compact_json_text(text)) << text;
      expect_same_as_tree(text);
    }
  }
  for (const std::string& invalid : {plain + "\\ud800", plain + "\xc3", plain + "\t", plain + "\\x"}) {
    const std::string text = "[\"" + invalid + "\",\"" + plain + "\"]";
    EXPECT_FALSE(compact_json_text(text)) << text;
  }
  EXPECT_FALSE(compact_json_text("[\"" + plain));            // never closes
  EXPECT_FALSE(compact_json_text("[\"" + plain + "\" 1]"));  // closes before bad text
}

// Random texts: white space, member order, repeated keys, escapes, non-ASCII, numbers of every
// kind, nesting. Each must come out as the tree path writes it, or be given up on.
class RandomJson {
 public:
  // `spaced`: white space between tokens at random; else none, as JSON.stringify writes.
  RandomJson(unsigned seed, bool spaced) : random_(seed), spaced_(spaced) {}

  std::string value(int depth) {
    switch (pick(depth > 5 ? 5 : 7)) {
      case 0:
        return pick(2) ? "true" : (pick(2) ? "false" : "null");
      case 1:
      case 2:
        return number();
      case 3:
      case 4:
        return string();
      case 5:
        return array(depth);
      default:
        return object(depth);
    }
  }

 private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  std::string space() {
    static const char* const kSpaces[] = {"", "", "", " ", "\n", "\t", "\r\n  "};
    return spaced_ ? kSpaces[pick(7)] : "";
  }
  std::string number() {
    static const char* const kNumbers[] = {"0",
                                           "-0",
                                           "7",
                                           "-7",
                                           "255",
                                           "1024",
                                           "9223372036854775807",
                                           "-9223372036854775808",
                                           "18446744073709551615",
                                           "18446744073709551616",
                                           "-9223372036854775809",
                                           "1.5",
                                           "-0.0",
                                           "1e2",
                                           "1E+2",
                                           "2.5e-3",
                                           "0.30000000000000004",
                                           "1e308",
                                           "4.9e-324",
                                           "123.456e7"};
    return kNumbers[pick(20)];
  }
  std::string string() {
    static const char* const kPieces[] = {"a",
                                          "Zz",
                                          " ",
                                          "é",
                                          "中文",
                                          "😀",
                                          "\\\"",
                                          "\\\\",
                                          "\\/",
                                          "\\b",
                                          "\\f",
                                          "\\n",
                                          "\\r",
                                          "\\t",
                                          "\\u0000",
                                          "\\u001f",
                                          "\\u0041",
                                          "\\u00E9",
                                          "\\ud83d\\ude00",
                                          "\x7f",
                                          "key",
                                          "rich"};
    std::string out = "\"";
    for (int n = pick(6); n > 0; --n) out += kPieces[pick(22)];
    return out + "\"";
  }
  std::string array(int depth) {
    std::string out = "[" + space();
    for (int n = pick(5), i = 0; i < n; ++i) out += (i ? "," + space() : "") + value(depth + 1) + space();
    return out + "]";
  }
  std::string object(int depth) {
    std::string out = "{" + space();
    for (int n = pick(6), i = 0; i < n; ++i) {
      // Few distinct keys, so that keys repeat.
      out += (i ? "," + space() : "") +
             (pick(3) ? std::string("\"k") + char('a' + pick(4)) + "\"" : string()) + space() + ":" +
             space() + value(depth + 1);
    }
    return out + space() + "}";
  }

  std::mt19937 random_;
  bool spaced_;
};

TEST(ArgumentText, RandomTextsComeOutAsTheTreePathWritesThem) {
  RandomJson random(20261219, true);
  int taken = 0;
  for (int i = 0; i < 3000; ++i) {
    const std::string text = random.value(0);
    expect_same_as_tree(text);
    if (compact_json_text(text)) ++taken;
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GT(taken, 2000);  // giving up is the exception
}

// Texts without white space, their members in any order, as the web UI sends them: the copier
// that only sorts members takes them, and must write what the tree path writes.
TEST(ArgumentText, CompactTextsInAnyMemberOrderComeOutAsTheTreePathWritesThem) {
  RandomJson random(20261220, false);
  int taken = 0;
  for (int i = 0; i < 3000; ++i) {
    const std::string text = random.value(0);
    expect_same_as_tree(text);
    if (compact_json_text(text)) ++taken;
    const std::string object = "{\"v\":" + text + ",\"a\":[" + text + "]}";
    const auto args = ArgumentText::read(object);
    if (args) {
      EXPECT_EQ(args->compact(), through_tree(object).value_or("")) << object;
      EXPECT_EQ(args->member("v").value_or(""), through_tree(text).value_or("")) << object;
    }
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GT(taken, 2000);
}

}  // namespace
}  // namespace noteloom
