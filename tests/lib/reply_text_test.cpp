#include "lib/reply_text.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>

namespace noteloom {
namespace {

std::string tree_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

TEST(ReplyText, StringsAreEscapedExactlyAsTheTreeSerialiserDoes) {
  const std::string cases[] = {
      "",
      "plain text/with path.md",
      "quote \" and backslash \\",
      std::string("control \x01\t\n\r\b\f end"),
      "non-ASCII: caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
      "invalid \xff\xfe UTF-8",
      std::string("nul \0 inside", 12),
      "delete \x7f and unit separator \x1f",
      // Escapes at either side of a sixteen-byte block and in the bytes after the last block.
      "0123456789abcde\"0123456789abcdef\\0123456789abcdef\n01234\t",
      "a long run of plain text with no escape at all, well past several blocks of sixteen bytes",
      "caf\xc3\xa9 and a quote \" after non-ASCII, then \xe2\x82\xac\x01",
      // Overlong, surrogate and past-U+10FFFF forms, and a sequence cut short at the end.
      "overlong \xc0\xaf and \xe0\x80\xaf",
      "surrogate \xed\xa0\x80 here",
      "past the last code point \xf4\x90\x80\x80",
      "well-formed for a long while before a cut sequence \xe2\x82",
  };
  for (const auto& text : cases) {
    std::string out;
    append_json_string(out, text);
    EXPECT_EQ(out, tree_text(Json(text))) << text;
  }
}

TEST(ReplyText, StringsMixingEveryKindOfByteAreEscapedAsTheTreeSerialiserDoes) {
  // Texts of every length up to a few blocks, drawn from plain, escaped and multi-byte pieces (and
  // now and then a stray continuation byte), so that escapes land at every offset of a block.
  const std::string pieces[] = {"a",
                                "plain ",
                                "\"",
                                "\\",
                                "\n",
                                "\x01",
                                "\x1f",
                                "\x7f",
                                "\xc3\xa9",
                                "\xe2\x82\xac",
                                "\xf0\x9f\x98\x80",
                                "\x80"};
  std::mt19937 random(27);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const std::size_t count = random() % 24;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t piece = random() % std::size(pieces);
      // The stray continuation byte is rare, so that most texts are well-formed.
      if (piece + 1 == std::size(pieces) && random() % 8 != 0) continue;
      text += pieces[piece];
    }
    std::string out = "prefix";
    append_json_string(out, text);
    EXPECT_EQ(out, "prefix" + tree_text(Json(text))) << text;
  }
}

TEST(ReplyText, ValuesAreWrittenExactlyAsTheTreeSerialiserWritesThem) {
  const Json cases[] = {
      nullptr,
      true,
      Json::array(),
      Json::object(),
      {{"z", false}, {"a", {1, -2, 3.25, 1e300, 18446744073709551615ull}}, {"m", Json::object()}},
      {{"nested", {{"list", {Json::array(), {nullptr, "x\ty"}}}, {"k\"ey", "v"}}}},
      {{"invalid \xff key", "invalid \xc0\xaf value"}, {"caf\xc3\xa9", {"\x01", "\xe2\x82\xac"}}},
      Json::binary({1, 2, 3}),
  };
  for (const Json& value : cases) {
    std::string out = "[";
    append_json_value(out, value);
    EXPECT_EQ(out, "[" + tree_text(value)) << tree_text(value);
  }
}

TEST(ReplyText, EnvelopesMatchTheTreeFormAndSplicePreparedText) {
  const Json value = {{"b", {1, 2, "x"}}, {"a", nullptr}, {"text", "caf\xc3\xa9 \xff"}};
  EXPECT_EQ(reply_envelope_text(CommandReply(value)), tree_text(Json{{"ok", value}}));
  EXPECT_EQ(reply_envelope_text(CommandReply(Json(nullptr))), R"({"ok":null})");
  EXPECT_EQ(reply_envelope_text(fail("The page \"a.md\" does not exist.")),
            R"({"error":"The page \"a.md\" does not exist."})");

  const Json prepared =
      prepared_json({R"({"nodes":[{"id":"a.md"},)", R"({"id":"b.md"}],)", R"("edges":[]})"});
  EXPECT_TRUE(is_prepared_json(prepared));
  EXPECT_EQ(reply_envelope_text(CommandReply(prepared)),
            R"({"ok":{"nodes":[{"id":"a.md"},{"id":"b.md"}],"edges":[]}})");
  EXPECT_EQ(materialize_reply(prepared),
            Json::parse(R"({"nodes":[{"id":"a.md"},{"id":"b.md"}],"edges":[]})"));
}

TEST(ReplyText, EnvelopesTakeThePreparedPartsOverAsTheyAre) {
  TextParts parts(3);
  parts[0] = "[\"";
  parts[1].assign(1 << 16, 'x');
  parts[2] = "\"]";
  const char* const kept = parts[1].data();
  const TextParts wire = reply_envelope(CommandReply(prepared_json(std::move(parts))));
  ASSERT_EQ(wire.size(), 5u);
  EXPECT_EQ(wire[0], "{\"ok\":");
  EXPECT_EQ(wire[2].data(), kept);  // moved, never copied
  EXPECT_EQ(wire[4], "}");
  EXPECT_EQ(text_size(wire), (1u << 16) + 11);

  // A tree or an error is one part.
  EXPECT_EQ(reply_envelope(CommandReply(Json::array({1, "a"}))), TextParts{R"({"ok":[1,"a"]})"});
  EXPECT_EQ(reply_envelope(fail("No.")), TextParts{R"({"error":"No."})"});
}

TEST(ReplyText, BytesFromTheWebUiAreNeverTakenForPreparedText) {
  const Json bytes = Json::binary({'{', '}'});
  EXPECT_FALSE(is_prepared_json(bytes));
  EXPECT_EQ(materialize_reply(bytes), bytes);
  const Json echoed = Json::array({bytes, "{}"});
  EXPECT_FALSE(is_prepared_json(echoed));
  EXPECT_EQ(materialize_reply(echoed), echoed);
  EXPECT_FALSE(is_prepared_json(Json("{}")));
  EXPECT_FALSE(is_prepared_json(Json::array()));
}

}  // namespace
}  // namespace noteloom
