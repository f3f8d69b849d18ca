#include "lib/ipc_json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/command_args.h"
#include "support/deep_json.h"

namespace noteloom {
namespace {

std::string byte_array_text(std::size_t count, std::uint64_t last) {
  std::string text = "[";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += ",";
    text += std::to_string(i + 1 == count ? last : i % 256);
  }
  return text + "]";
}

TEST(IpcJson, ParsesLikeTheLibraryWherePackingDoesNotApply) {
  const std::string texts[] = {
      R"({"a":1,"b":[1,2,3],"c":{"d":[-1,0.5,"x",null,true,[]]},"e":[]})",
      R"([0,1,255,256])",
      R"({"k":1,"k":2})",  // a repeated key: the last one wins
      R"("text")",
      R"(17)",
      R"({"nested":[[1,2],[3,[4,5]],{"x":[6]}]})",
  };
  for (const auto& text : texts) {
    auto parsed = parse_ipc_json(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(*parsed, Json::parse(text)) << text;
  }
}

TEST(IpcJson, RefusesWhatIsNotJson) {
  for (const char* text : {"", "{", "[1,2", "{\"a\":}", "[1,2]x", "/* c */ 1"}) {
    auto parsed = parse_ipc_json(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error(), JsonFault::kNotJson) << text;
  }
}

TEST(IpcJson, PacksOnlyLongArraysOfBytes) {
  struct Case {
    std::size_t count;
    std::uint64_t last;
    bool packed;
  };
  const Case cases[] = {
      {kPackedByteArrayMinimum, 255, true},
      {kPackedByteArrayMinimum - 1, 7, false},  // short: stays an array
      {kPackedByteArrayMinimum, 256, false},    // one value too large, at the end
      {4 * kPackedByteArrayMinimum, 0, true},
  };
  for (const auto& c : cases) {
    const std::string text = R"({"bytes":)" + byte_array_text(c.count, c.last) + "}";
    const Json parsed = *parse_ipc_json(text);
    EXPECT_EQ(parsed["bytes"].is_binary(), c.packed) << c.count << " " << c.last;
    EXPECT_EQ(unpack_byte_arrays(parsed), Json::parse(text)) << c.count << " " << c.last;
  }
  // A negative number or a non-number anywhere in the array keeps it an array, in order.
  std::string mixed = byte_array_text(1500, 3);
  mixed.pop_back();
  mixed += R"(,-1,"x"])";
  EXPECT_EQ(*parse_ipc_json(mixed), Json::parse(mixed));
}

TEST(IpcJson, PackedBytesReadTheSameThroughTheArgumentReaders) {
  const std::string text =
      R"({"bytes":)" + byte_array_text(3000, 200) + R"(,"value":{"inner":)" + byte_array_text(2000, 9) + "}}";
  const CommandArgs packed("attachment_import_chunk", *parse_ipc_json(text));
  const CommandArgs plain("attachment_import_chunk", Json::parse(text));

  auto packed_bytes = packed.required<std::vector<std::uint8_t>>("bytes");
  auto plain_bytes = plain.required<std::vector<std::uint8_t>>("bytes");
  ASSERT_TRUE(packed_bytes && plain_bytes);
  EXPECT_EQ(*packed_bytes, *plain_bytes);

  // A free JSON value never shows the packed form to the command.
  auto packed_value = packed.required<Json>("value");
  ASSERT_TRUE(packed_value);
  EXPECT_EQ(*packed_value, Json::parse(text)["value"]);
  EXPECT_TRUE((*packed_value)["inner"].is_array());

  // A packed array where text is expected is described as the sequence it was sent as.
  auto wrong = packed.required<std::string>("bytes");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(),
            "invalid args `bytes` for command `attachment_import_chunk`: invalid type: sequence, expected a "
            "string");
}

TEST(IpcJson, NestingIsBoundedAt512Levels) {
  using testing::deep_json_text;
  for (testing::Nesting nesting : testing::kAllNestings) {
    SCOPED_TRACE(testing::nesting_name(nesting));
    auto at_bound = parse_ipc_json(deep_json_text(nesting, kJsonDepthLimit));
    ASSERT_TRUE(at_bound);
    EXPECT_FALSE(nests_too_deep(*at_bound));
    for (std::size_t depth : {kJsonDepthLimit + 1, std::size_t{100'000}}) {
      auto refused = parse_ipc_json(deep_json_text(nesting, depth));
      ASSERT_FALSE(refused) << depth;
      EXPECT_EQ(refused.error(), JsonFault::kTooDeep) << depth;
    }
    // Cut short: within the bound the text is simply not JSON; past it the bound speaks first.
    std::string cut = deep_json_text(nesting, 100);
    cut.pop_back();
    EXPECT_EQ(parse_ipc_json(cut).error(), JsonFault::kNotJson);
    cut = deep_json_text(nesting, 100'000).substr(0, 10 * kJsonDepthLimit);
    EXPECT_EQ(parse_ipc_json(cut).error(), JsonFault::kTooDeep);
  }
  EXPECT_EQ(json_fault_text(JsonFault::kTooDeep, "The request"), "The request nests deeper than 512 levels.");
  EXPECT_EQ(json_fault_text(JsonFault::kNotJson, "The request"), "The request is not valid JSON.");
}

TEST(IpcJson, PackedBytesAtTheBoundUnpackAsTheLibraryReadsThem) {
  // Bytes packed at the innermost level the bound allows, beside plain values on the way down.
  std::string text;
  for (std::size_t level = 1; level < kJsonDepthLimit; ++level) text += level % 2 ? "[0," : "{\"k\":";
  text += byte_array_text(2 * kPackedByteArrayMinimum, 1);
  for (std::size_t level = kJsonDepthLimit - 1; level >= 1; --level) text += level % 2 ? "]" : "}";
  auto parsed = parse_ipc_json(text);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(unpack_byte_arrays(std::move(*parsed)), Json::parse(text));
}

// Builds a long string's text: `length` Base64-like characters with `fragment` placed at `offset`.
std::string long_string_text(std::size_t length, std::size_t offset, const std::string& fragment) {
  std::string body;
  for (std::size_t i = 0; i < length; ++i) body += "ABCDEFGHabcdefgh0123456789+/"[i % 28];
  return "\"" + body.substr(0, offset) + fragment + body.substr(offset) + "\"";
}

TEST(IpcJson, ReadsLongStringsAsTheLibraryDoes) {
  const std::string fragments[] = {
      "",
      R"(\n\"\\\/\b\f\r\t)",
      R"(\u0041\u00e9\u20AC\uD83D\uDE00\u0000\uffff)",
      "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\x7F",  // é € 😀 U+10FFFF, DEL
      R"(\)",                                                      // a backslash escaping the quote
      "\\x",
      R"(\u12G4)",
      R"(\u12)",
      R"(\uD800)",
      R"(\uD800\u0041)",
      R"(\uDC00)",
      R"(\uD800x)",
      "\x01",
      "\x1F",
      "\t",  // control characters must be escaped
      "\xFF",
      "\x80",
      "\xC0\x80",
      "\xC2",
      "\xE2\x82",
      "\xED\xA0\x80",
      "\xE0\x9F\xBF",
      "\xF0\x8F\xBF\xBF",
      "\xF4\x90\x80\x80",
      "\xF5\x80\x80\x80",
  };
  constexpr std::size_t kLength = 5000;
  for (const auto& fragment : fragments) {
    for (std::size_t offset : {std::size_t{0}, std::size_t{7}, std::size_t{8}, std::size_t{4095}, kLength}) {
      const std::string text = long_string_text(kLength, offset, fragment);
      for (const std::string& document :
           {R"({"path":"a.png","data":)" + text + R"(,"offset":0})", "[" + text + "," + text + "]",
            "{" + text + ":1," + text + ":[\"short\"," + text + "]}", text}) {
        SCOPED_TRACE(::testing::PrintToString(fragment) + " at " + std::to_string(offset));
        auto parsed = parse_ipc_json(document);
        if (!Json::accept(document)) {
          ASSERT_FALSE(parsed);
          EXPECT_EQ(parsed.error(), JsonFault::kNotJson);
          continue;
        }
        ASSERT_TRUE(parsed);
        EXPECT_EQ(*parsed, Json::parse(document));
      }
    }
  }
}

TEST(IpcJson, LongStringsCutOrAmidFaultsFailAsTheLibraryDoes) {
  const std::string text = long_string_text(3000, 1500, "");
  const std::string deep(kJsonDepthLimit + 1, '[');
  struct Case {
    std::string document;
    std::optional<JsonFault> fault;
  };
  const Case cases[] = {
      {"[" + text.substr(0, text.size() - 1), JsonFault::kNotJson},  // cut before its closing quote
      {"[" + text.substr(0, 2000), JsonFault::kNotJson},
      {"[" + text + ",", JsonFault::kNotJson},
      {"[1x," + text + "]", JsonFault::kNotJson},
      {deep + text, JsonFault::kTooDeep},  // too deep before a good long string
      {deep + long_string_text(3000, 10, "\xFF"), JsonFault::kTooDeep},
      {"[" + long_string_text(3000, 10, "\xFF") + "," + deep, JsonFault::kNotJson},
      {R"({"k":)" + text + R"(,"k":"last"})", std::nullopt},  // a repeated key: the last one wins
      {R"({"k":"first","k":)" + text + "}", std::nullopt},
      {"\xEF\xBB\xBF[" + text + "]", std::nullopt},  // a byte order mark before the text
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document.substr(0, 40));
    auto parsed = parse_ipc_json(c.document);
    if (c.fault) {
      ASSERT_FALSE(parsed);
      EXPECT_EQ(parsed.error(), *c.fault);
    } else {
      ASSERT_TRUE(parsed);
      EXPECT_EQ(*parsed, Json::parse(c.document));
    }
  }
}

}  // namespace
}  // namespace noteloom
