#include "lib/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "support/dispatch.h"
#include "support/fake_app.h"

namespace noteloom {
namespace {

using testing::call_command;
using testing::FakeApp;

CommandTable make_table() {
  CommandTable table;
  table.add({"sync_now", CommandMode::kAsync, [](const CommandCall&) -> CommandReply {
               return Json{{"pulled", 0}};
             }});
  table.add({"write_page", CommandMode::kSync, [](const CommandCall& call) -> CommandReply {
               auto content = call.required<std::string>("content");
               if (!content) return content.failure();
               return null_reply();
             }});
  table.add({"rename_vault", CommandMode::kSync,
             [](const CommandCall&) -> CommandReply { return fail("A vault named Notes already exists."); }});
  table.add({"open_in_finder", CommandMode::kSync,
             [](const CommandCall&) -> CommandReply { throw std::runtime_error("boom"); }});
  return table;
}

TEST(Dispatcher, MatchesNamesExactly) {
  CommandTable table = make_table();
  FakeApp app;
  struct Case {
    std::string name;
    bool found;
  };
  const Case cases[] = {
      {"sync_now", true},
      {"Sync_now", false},            // wrong case
      {"sync_now ", false},           // trailing blank
      {"sync", false},                // prefix, and too short
      {"sync_no", false},             // prefix of the right length class
      {std::string(32, 'a'), false},  // too long
      {"", false},
  };
  for (const auto& c : cases) {
    auto reply = call_command(c.name, Json::object(), app, table);
    if (c.found) {
      EXPECT_TRUE(reply) << c.name;
    } else {
      ASSERT_FALSE(reply) << c.name;
      EXPECT_EQ(reply.error(), "Command " + c.name + " not found");
    }
  }
}

TEST(Dispatcher, ArgumentErrorStopsTheCommand) {
  CommandTable table;
  std::atomic<bool> ran{false};
  table.add({"read_page", CommandMode::kAsync, [&ran](const CommandCall& call) -> CommandReply {
               auto vault = call.required<std::string>("vaultPath");
               if (!vault) return vault.failure();
               auto page = call.required<std::string>("pagePath");
               if (!page) return page.failure();
               ran = true;
               return Json("read");
             }});
  FakeApp app;
  auto reply = call_command("read_page", Json{{"vaultPath", "/v"}}, app, table);
  ASSERT_FALSE(reply);
  EXPECT_EQ(
      reply.error(),
      "invalid args `pagePath` for command `read_page`: command read_page missing required key pagePath");
  EXPECT_FALSE(ran);
}

TEST(Dispatcher, EmptyResultIsNullAndErrorTextPassesUnchanged) {
  CommandTable table = make_table();
  FakeApp app;
  auto written = call_command("write_page", Json{{"content", "x"}}, app, table);
  ASSERT_TRUE(written);
  EXPECT_TRUE(written->is_null());

  auto refused = call_command("rename_vault", Json::object(), app, table);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "A vault named Notes already exists.");
}

TEST(Dispatcher, ArgumentlessCommandIgnoresAnyObject) {
  CommandTable table = make_table();
  FakeApp app;
  auto reply = call_command("sync_now", Json{{"a", 1}, {"b", {1, 2, 3}}, {"c", nullptr}}, app, table);
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["pulled"], 0);
}

TEST(Dispatcher, ExceptionBecomesThatCallsErrorOnly) {
  CommandTable table = make_table();
  FakeApp app;
  auto broken = call_command("open_in_finder", Json::object(), app, table);
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().find("boom"), std::string::npos);
  EXPECT_TRUE(call_command("write_page", Json{{"content", "x"}}, app, table));
}

TEST(Dispatcher, SyncCommandAnswersBeforeEarlierSlowAsyncOne) {
  CommandTable table;
  std::promise<void> release;
  auto released = release.get_future().share();
  table.add({"slow_async_cmd", CommandMode::kAsync, [released](const CommandCall&) -> CommandReply {
               released.wait();
               return Json("slow");
             }});
  table.add(
      {"fast_sync_cmd", CommandMode::kSync, [](const CommandCall&) -> CommandReply { return Json("fast"); }});

  FakeApp app;
  Dispatcher dispatcher(table, TaskRuntime::shared());
  std::mutex mutex;
  std::vector<std::string> order;
  std::promise<void> slow_done;
  auto record = [&](CommandReply reply) {
    std::lock_guard lock(mutex);
    order.push_back(reply->get<std::string>());
  };
  dispatcher.dispatch(
      IpcRequest{"slow_async_cmd", Json::object(), CallerContext{"main", &app}, [&](CommandReply r) {
                   record(std::move(r));
                   slow_done.set_value();
                 }});
  // The synchronous command replies inside dispatch(), while the slow one still waits.
  dispatcher.dispatch(IpcRequest{"fast_sync_cmd", Json::object(), CallerContext{"main", &app}, record});
  {
    std::lock_guard lock(mutex);
    ASSERT_EQ(order, std::vector<std::string>{"fast"});
  }
  release.set_value();
  slow_done.get_future().wait();
  EXPECT_EQ(order, (std::vector<std::string>{"fast", "slow"}));
}

TEST(Dispatcher, QuitAfterDraftsAsksForExitZeroAndRepliesNull) {
  FakeApp app;
  auto reply = call_command("quit_after_drafts", Json::object(), app);
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->is_null());
  EXPECT_EQ(app.exit_status(), 0);
}

TEST(Dispatcher, BlockingWorkFailureCarriesItsText) {
  auto result =
      TaskRuntime::shared().run_blocking([]() -> int { throw std::runtime_error("disk vanished"); });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "disk vanished");
  EXPECT_EQ(*TaskRuntime::shared().run_blocking([] { return 7; }), 7);
}

}  // namespace
}  // namespace noteloom
