#include "lib/reply_text.h"

#include <gtest/gtest.h>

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
  };
  for (const auto& text : cases) {
    std::string out;
    append_json_string(out, text);
    EXPECT_EQ(out, tree_text(Json(text))) << text;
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
