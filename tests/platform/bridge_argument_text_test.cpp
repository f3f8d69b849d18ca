// A command that takes its arguments as text, called through the development bridge: it reads what
// a command given the tree reads, and bodies the text reader gives up on still reach it, or get
// the parser's sentence, exactly as for any other command.
#include <gtest/gtest.h>

#include <string>

#include "lib/bounded_json.h"
#include "lib/command.h"
#include "lib/reply_text.h"
#include "support/deep_json.h"
#include "support/running_bridge.h"

namespace noteloom::platform {
namespace {

constexpr const char* kToken = "argument-text-test-token";

// Answers {"text": the compact text of `value` when it came as text (else null), "value": value,
// "name": name}.
CommandReply echo(const CommandCall& call) {
  auto value = call.required<JsonTextArg>("value");
  if (!value) return value.failure();
  auto name = call.required<std::string>("name");
  if (!name) return name.failure();
  auto tree = call.required<Json>("value");
  if (!tree) return tree.failure();
  return Json{{"text", value->compact() ? Json(std::string(*value->compact())) : Json(nullptr)},
              {"value", std::move(*tree)},
              {"name", std::move(*name)}};
}

CommandTable make_table() {
  CommandTable table;
  table.add({"echo_as_text", CommandMode::kAsync, echo, ArgumentForm::kText});
  table.add({"echo_as_tree", CommandMode::kAsync, echo});
  return table;
}

class BridgeArgumentText : public noteloom::testing::BridgeOnTableTest {
 protected:
  BridgeArgumentText() : BridgeOnTableTest(make_table(), kToken) {}
};

TEST_F(BridgeArgumentText, TextArgumentsReadAsTheTree) {
  const std::string body =
      R"( {"value": {"z": [1, -0, 1.50, 18446744073709551616, "\u00e9\/"], "a": {"k": 1, "k": 2}},
           "name": "n\u0041", "name": "last"} )";
  const Json as_text = post("echo_as_text", body);
  const Json as_tree = post("echo_as_tree", body);
  ASSERT_TRUE(as_text.contains("ok")) << as_text.dump();
  EXPECT_EQ(as_text["ok"]["value"], as_tree["ok"]["value"]);
  EXPECT_EQ(as_text["ok"]["name"], "last");
  EXPECT_EQ(as_text["ok"]["text"], R"({"a":{"k":2},"z":[1,0,1.5,1.8446744073709552e+19,"é/"]})");
  EXPECT_EQ(as_tree["ok"]["text"], nullptr);
}

TEST_F(BridgeArgumentText, BodiesTheTextReaderGivesUpOnGoTheTreeWay) {
  // A byte-order mark, which the parser skips: the command still runs, on the tree.
  const Json bom = post("echo_as_text", "\xef\xbb\xbf{\"value\":1,\"name\":\"n\"}");
  ASSERT_TRUE(bom.contains("ok")) << bom.dump();
  EXPECT_EQ(bom["ok"]["text"], nullptr);
  EXPECT_EQ(post("echo_as_text", "{"),
            Json({{"error", "The request body of echo_as_text is not valid JSON."}}));
  EXPECT_EQ(post("echo_as_text", "{\"value\":\"\\ud800\",\"name\":\"n\"}"),
            Json({{"error", "The request body of echo_as_text is not valid JSON."}}));
  const std::string deep = R"({"name":"n","value":)" +
                           noteloom::testing::deep_json_text(noteloom::testing::Nesting::kArrays, 100'000) +
                           "}";
  EXPECT_EQ(post("echo_as_text", deep),
            Json({{"error", "The request body of echo_as_text nests deeper than 512 levels."}}));
  const std::string bound =
      R"({"name":"n","value":)" +
      noteloom::testing::deep_json_text(noteloom::testing::Nesting::kArrays, kJsonDepthLimit - 1) + "}";
  EXPECT_TRUE(post("echo_as_text", bound)["ok"]["text"].is_string());
  EXPECT_EQ(post("echo_as_text", R"({"value":1})"),
            Json({{"error",
                   "invalid args `name` for command `echo_as_text`: command echo_as_text missing required "
                   "key name"}}));
  EXPECT_EQ(post("echo_as_text", ""), Json({{"error",
                                             "invalid args `value` for command `echo_as_text`: command "
                                             "echo_as_text missing required key value"}}));
}

}  // namespace
}  // namespace noteloom::platform
