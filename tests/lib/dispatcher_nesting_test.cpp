// Deeply nested arguments on their way to the program's own commands.
#include <gtest/gtest.h>

#include <string>

#include "lib/dispatcher.h"
#include "lib/ipc_json.h"
#include "lib/reply_text.h"
#include "support/deep_json.h"
#include "support/dispatch.h"
#include "support/fake_app.h"

namespace noteloom {
namespace {

using testing::call_command;
using testing::deep_json_text;
using testing::deep_json_value;
using testing::FakeApp;

CommandTable make_table() {
  CommandTable table;
  table.add({"write_page", CommandMode::kSync, [](const CommandCall& call) -> CommandReply {
               auto content = call.required<std::string>("content");
               if (!content) return content.failure();
               return null_reply();
             }});
  table.add({"sync_now", CommandMode::kAsync, [](const CommandCall& call) -> CommandReply {
               auto content = call.required<std::string>("content");
               if (!content) return content.failure();
               return null_reply();
             }});
  table.add({"echo_value", CommandMode::kSync, [](const CommandCall& call) -> CommandReply {
               auto value = call.required<Json>("value");
               if (!value) return value.failure();
               return std::move(*value);
             }});
  return table;
}

// A command never walks the members it does not read, and a value is freed without recursion, so
// a deep value beside the arguments (one built in the program; the bridges refuse such text)
// leaves the command and the process unharmed.
TEST(DispatcherNesting, OrdinaryCommandsIgnoreAValueNestedFarPastTheBound) {
  const CommandTable table = make_table();
  FakeApp app;
  for (testing::Nesting nesting : testing::kAllNestings) {
    for (const char* command : {"write_page", "sync_now"}) {
      SCOPED_TRACE(std::string(testing::nesting_name(nesting)) + " " + command);
      Json args = Json::object();
      args["content"] = "text";
      args["extra"] = deep_json_value(nesting, 100'000);
      auto reply = call_command(command, std::move(args), app, table);
      ASSERT_TRUE(reply) << reply.error();
      EXPECT_EQ(*reply, Json(nullptr));
    }
  }
}

// A body at the bound, parsed as the bridges parse it: the command copies the value, replies with
// it, and the reply is written out, each recursing once per level.
TEST(DispatcherNesting, AValueAtTheBoundRoundTripsThroughACommandAndItsReply) {
  const CommandTable table = make_table();
  FakeApp app;
  for (testing::Nesting nesting : testing::kAllNestings) {
    SCOPED_TRACE(testing::nesting_name(nesting));
    const std::string body = R"({"value":)" + deep_json_text(nesting, kJsonDepthLimit - 1) + "}";
    auto args = parse_ipc_json(body);
    ASSERT_TRUE(args);
    auto reply = call_command("echo_value", std::move(*args), app, table);
    ASSERT_TRUE(reply) << reply.error();
    const Json sent = Json::parse(body)["value"];
    EXPECT_EQ(*reply, sent);
    EXPECT_EQ(Json::parse(reply_envelope_text(reply)), Json({{"ok", sent}}));
    EXPECT_EQ(parse_ipc_json(R"({"value":)" + deep_json_text(nesting, kJsonDepthLimit) + "}").error(),
              JsonFault::kTooDeep);
  }
}

}  // namespace
}  // namespace noteloom
