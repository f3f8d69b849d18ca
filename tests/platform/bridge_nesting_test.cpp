// Bodies nested far past the bound, sent to the development bridge: each is answered with the
// bound's sentence, and the bridge goes on serving.
#include <gtest/gtest.h>

#include <string>

#include "lib/bounded_json.h"
#include "lib/command.h"
#include "support/deep_json.h"
#include "support/running_bridge.h"

namespace noteloom::platform {
namespace {

using noteloom::testing::deep_json_text;
using noteloom::testing::Nesting;

constexpr const char* kToken = "nesting-test-token";

CommandTable make_table() {
  CommandTable table;
  table.add({"echo_value", CommandMode::kSync, [](const CommandCall& call) -> CommandReply {
               auto value = call.required<Json>("value");
               if (!value) return value.failure();
               return std::move(*value);
             }});
  return table;
}

class BridgeNesting : public noteloom::testing::BridgeOnTableTest {
 protected:
  BridgeNesting() : BridgeOnTableTest(make_table(), kToken) {}
};

TEST_F(BridgeNesting, DeepBodiesAreRefusedWithTheSentenceAndTheBridgeServesOn) {
  ASSERT_EQ(post("shell:store|load", R"({"store":"deep.json"})"), Json({{"ok", nullptr}}));
  for (Nesting nesting : noteloom::testing::kAllNestings) {
    SCOPED_TRACE(noteloom::testing::nesting_name(nesting));
    for (const char* command : {"echo_value", "shell:store|set"}) {
      const std::string body =
          R"({"store":"deep.json","key":"v","value":)" + deep_json_text(nesting, 100'000) + "}";
      EXPECT_EQ(post(command, body), Json({{"error", std::string("The request body of ") + command +
                                                         " nests deeper than 512 levels."}}));
    }
    // The bound itself passes both ways in.
    const std::string value = deep_json_text(nesting, kJsonDepthLimit - 1);
    const std::string body = R"({"store":"deep.json","key":"v","value":)" + value + "}";
    EXPECT_EQ(post("echo_value", body), Json({{"ok", Json::parse(value)}}));
    EXPECT_EQ(post("shell:store|set", body), Json({{"ok", nullptr}}));
  }
  EXPECT_EQ(post("echo_value", "{"), Json({{"error", "The request body of echo_value is not valid JSON."}}));
}

}  // namespace
}  // namespace noteloom::platform
