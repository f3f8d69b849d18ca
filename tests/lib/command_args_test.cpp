#include "lib/command_args.h"

#include <gtest/gtest.h>

#include "lib/argument_text.h"
#include "lib/ipc_json.h"

namespace noteloom {
namespace {

TEST(CommandArgs, MissingRequiredKeyNamesKeyAndCommand) {
  CommandArgs args("read_page", Json{{"vaultPath", "/v"}});
  auto page = args.required<std::string>("pagePath");
  ASSERT_FALSE(page);
  EXPECT_EQ(
      page.error(),
      "invalid args `pagePath` for command `read_page`: command read_page missing required key pagePath");
}

TEST(CommandArgs, WrongTypeKeepsFixedPrefix) {
  struct Case {
    Json value;
    std::string expected_suffix;
  };
  const Case cases[] = {
      {Json(5), "invalid type: integer `5`, expected a string"},
      {Json(true), "invalid type: boolean `true`, expected a string"},
      {Json::array(), "invalid type: sequence, expected a string"},
      {Json::object(), "invalid type: map, expected a string"},
      {Json(nullptr), "invalid type: null, expected a string"},  // null on a required non-free key
  };
  for (const auto& c : cases) {
    CommandArgs args("write_page", Json{{"content", c.value}});
    auto content = args.required<std::string>("content");
    ASSERT_FALSE(content) << c.value.dump();
    EXPECT_EQ(content.error(), "invalid args `content` for command `write_page`: " + c.expected_suffix);
  }
}

TEST(CommandArgs, NullIsAcceptedForFreeJsonValue) {
  CommandArgs args("quibb_request", Json{{"body", nullptr}});
  auto body = args.required<Json>("body");
  ASSERT_TRUE(body);
  EXPECT_TRUE(body->is_null());
}

TEST(CommandArgs, OptionalNullAndMissingAreBothAbsent) {
  CommandArgs args("sync_connect", Json{{"deviceName", nullptr}});
  auto null_one = args.optional<std::string>("deviceName");
  auto missing = args.optional<std::string>("apiBaseUrl");
  ASSERT_TRUE(null_one);
  ASSERT_TRUE(missing);
  EXPECT_FALSE(null_one->has_value());
  EXPECT_FALSE(missing->has_value());
}

TEST(CommandArgs, OptionalOfWrongTypeFails) {
  CommandArgs args("sync_connect", Json{{"deviceName", 3}});
  auto name = args.optional<std::string>("deviceName");
  ASSERT_FALSE(name);
  EXPECT_EQ(
      name.error(),
      "invalid args `deviceName` for command `sync_connect`: invalid type: integer `3`, expected a string");
}

TEST(CommandArgs, ExtraMembersAreIgnored) {
  CommandArgs args("read_page", Json{{"vaultPath", "/v"}, {"pagePath", "a.md"}, {"unexpected", {1, 2}}});
  EXPECT_EQ(*args.required<std::string>("pagePath"), "a.md");
}

TEST(CommandArgs, BytesPayloadIsRefusedForEveryKey) {
  CommandArgs args("read_page", RawBytes{{1, 2, 3}});
  auto required = args.required<std::string>("vaultPath");
  auto optional = args.optional<std::string>("vaultPath");
  const std::string text =
      "invalid args `vaultPath` for command `read_page`: command read_page expected a value for key "
      "vaultPath but the IPC "
      "call used a bytes payload";
  ASSERT_FALSE(required);
  ASSERT_FALSE(optional);
  EXPECT_EQ(required.error(), text);
  EXPECT_EQ(optional.error(), text);
}

TEST(CommandArgs, NumbersAndBytes) {
  CommandArgs args("attachment_import",
                   Json{{"total", 10}, {"offset", -1}, {"data", {0, 255}}, {"bad", {256}}});
  EXPECT_EQ(*args.required<std::uint64_t>("total"), 10u);
  EXPECT_FALSE(args.required<std::uint64_t>("offset"));
  EXPECT_EQ(*args.required<std::int64_t>("offset"), -1);
  EXPECT_EQ(*args.required<std::vector<std::uint8_t>>("data"), (std::vector<std::uint8_t>{0, 255}));
  EXPECT_FALSE(args.required<std::vector<std::uint8_t>>("bad"));
}

// A free value is read in place, and unpacked into a copy only when it holds packed bytes.
TEST(CommandArgs, JsonArgReadsInPlaceUnlessBytesArePacked) {
  std::string text = R"({"plain":{"a":[1,2]},"packed":{"bytes":[)";
  for (std::size_t i = 0; i < kPackedByteArrayMinimum; ++i) text += (i == 0 ? "7" : ",7");
  text += "]}}";
  auto parsed = parse_ipc_json(text);
  ASSERT_TRUE(parsed);
  CommandArgs args("document_bundle_stage", std::move(*parsed));
  const Json sent = Json::parse(text);

  auto plain = args.required<JsonArg>("plain");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->value(), sent["plain"]);
  auto again = args.required<JsonArg>("plain");
  EXPECT_EQ(&again->value(), &plain->value());  // the arguments' own value both times

  auto packed = args.required<JsonArg>("packed");
  ASSERT_TRUE(packed);
  EXPECT_EQ(packed->value(), sent["packed"]);
  EXPECT_FALSE(holds_packed_bytes(packed->value()));
  auto missing = args.required<JsonArg>("missing");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("missing required key missing"), std::string::npos);
}

}  // namespace
}  // namespace noteloom

namespace noteloom {
namespace {

// The same call read from its tree and from its text.
struct BothForms {
  explicit BothForms(const std::string& text)
      : tree("some_command", std::move(*parse_ipc_json(text))),
        text_form("some_command", std::move(*ArgumentText::read(text))) {}
  CommandArgs tree;
  CommandArgs text_form;
};

template <typename T>
void expect_same_reading(const BothForms& args, std::string_view key) {
  auto from_tree = args.tree.required<T>(key);
  auto from_text = args.text_form.required<T>(key);
  ASSERT_EQ(from_tree.ok(), from_text.ok()) << key;
  if (from_tree) {
    if constexpr (std::is_same_v<T, JsonArg>) {
      EXPECT_EQ(from_tree->value(), from_text->value()) << key;
    } else {
      EXPECT_EQ(*from_tree, *from_text) << key;
    }
  } else {
    EXPECT_EQ(from_tree.error(), from_text.error()) << key;
  }
  auto optional_tree = args.tree.optional<T>(key);
  auto optional_text = args.text_form.optional<T>(key);
  ASSERT_EQ(optional_tree.ok(), optional_text.ok()) << key;
  if (optional_tree) {
    ASSERT_EQ(optional_tree->has_value(), optional_text->has_value()) << key;
  } else {
    EXPECT_EQ(optional_tree.error(), optional_text.error()) << key;
  }
}

// Arguments kept as text read as their tree does, with the same values and the same errors.
TEST(CommandArgs, TextFormReadsAsTheTreeDoes) {
  std::string bytes = "[";
  for (std::size_t i = 0; i < kPackedByteArrayMinimum + 1; ++i) bytes += (i == 0 ? "1" : ",2");
  bytes += "]";
  const BothForms args(
      R"({"s":"a\"\\\n\u00e9\/","vaultPath":"/v\u0000x","path":"a.md","n":-5,"u":18446744073709551615,
      "f":1.5,"b":true,"z":null,"list":["x","y"],"mixed":["x",1],"obj":{"b":1,"a":[2]},"empty":"",
      "dup":"first","dup":"last","bytes":)" +
      bytes + "}");
  for (const char* key : {"s", "vaultPath", "path", "n", "u", "f", "b", "z", "list", "mixed", "obj", "empty",
                          "dup", "bytes", "missing"}) {
    expect_same_reading<std::string>(args, key);
    expect_same_reading<bool>(args, key);
    expect_same_reading<std::int64_t>(args, key);
    expect_same_reading<std::uint64_t>(args, key);
    expect_same_reading<double>(args, key);
    expect_same_reading<JsonArg>(args, key);
    expect_same_reading<std::vector<std::uint8_t>>(args, key);
    expect_same_reading<std::vector<std::string>>(args, key);
  }
}

TEST(CommandArgs, JsonTextArgIsTheMembersCompactTextOrItsTree) {
  const std::string text = R"({"metadata":{"title":"T","rich":{"b":1,"a":"\u00e9"}},"other":1})";
  CommandArgs text_form("some_command", std::move(*ArgumentText::read(text)));
  auto written = text_form.required<JsonTextArg>("metadata");
  ASSERT_TRUE(written);
  EXPECT_EQ(written->compact(), R"({"rich":{"a":"é","b":1},"title":"T"})");
  EXPECT_FALSE(text_form.required<JsonTextArg>("missing"));

  CommandArgs tree("some_command", std::move(*parse_ipc_json(text)));
  auto borrowed = tree.required<JsonTextArg>("metadata");
  ASSERT_TRUE(borrowed);
  EXPECT_FALSE(borrowed->compact());
  EXPECT_EQ(borrowed->tree(), Json::parse(text)["metadata"]);
}

}  // namespace
}  // namespace noteloom
