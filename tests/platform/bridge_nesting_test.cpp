// Bodies nested far past the bound, sent to the development bridge: each is answered with the
// bound's sentence, and the bridge goes on serving.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "lib/app_context.h"
#include "lib/bounded_json.h"
#include "lib/command.h"
#include "lib/dispatcher.h"
#include "lib/main_loop.h"
#include "lib/task_runtime.h"
#include "lib/web_assets.h"
#include "platform/dev_bridge.h"
#include "platform/shell_gate.h"
#include "platform/shell_services.h"
#include "support/deep_json.h"
#include "support/temp_dir.h"

namespace noteloom::platform {
namespace {

using noteloom::testing::deep_json_text;
using noteloom::testing::Nesting;

constexpr const char* kToken = "nesting-test-token";

std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

CommandTable make_table() {
  CommandTable table;
  table.add({"echo_value", CommandMode::kSync, [](const CommandCall& call) -> CommandReply {
               auto value = call.required<Json>("value");
               if (!value) return value.failure();
               return std::move(*value);
             }});
  return table;
}

class BridgeNesting : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = std::make_unique<AppContext>(build_app_context(WebAssetTable({}, {})));
    dispatcher_ = std::make_unique<Dispatcher>(table_, TaskRuntime::shared());
    DevBridgeOptions options;
    options.token = kToken;
    options.services = std::make_shared<ShellServices>(ShellGate::standard(), "0.0.0", dir_ / "stores");
    bridge_ = std::make_unique<DevBridge>(*context_, *dispatcher_, main_loop_, std::move(options));
    auto port = bridge_->start();
    ASSERT_TRUE(port.ok()) << port.error();
    port_ = *port;
    main_thread_ = std::thread([this] { main_loop_.run(); });
  }
  void TearDown() override {
    main_loop_.quit(0);
    if (main_thread_.joinable()) main_thread_.join();
    if (bridge_) bridge_->stop();
  }

  // POSTs `body` to /ipc/<command> and returns the reply envelope.
  Json post(const std::string& command, const std::string& body) {
    CURL* curl = curl_easy_init();
    std::string response;
    const std::string url = "http://127.0.0.1:" + std::to_string(port_) + "/ipc/" + command;
    curl_slist* headers = curl_slist_append(nullptr, (std::string("Authorization: Bearer ") + kToken).c_str());
    headers = curl_slist_append(headers, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    const CURLcode code = curl_easy_perform(curl);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (code != CURLE_OK) return Json{{"transport", curl_easy_strerror(code)}};
    return Json::parse(response, nullptr, false);
  }

  noteloom::testing::TempDir dir_;
  const CommandTable table_ = make_table();
  std::unique_ptr<AppContext> context_;
  std::unique_ptr<Dispatcher> dispatcher_;
  MainLoop main_loop_;
  std::unique_ptr<DevBridge> bridge_;
  std::uint16_t port_ = 0;
  std::thread main_thread_;
};

TEST_F(BridgeNesting, DeepBodiesAreRefusedWithTheSentenceAndTheBridgeServesOn) {
  ASSERT_EQ(post("shell:store|load", R"({"store":"deep.json"})"), Json({{"ok", nullptr}}));
  for (Nesting nesting : noteloom::testing::kAllNestings) {
    SCOPED_TRACE(noteloom::testing::nesting_name(nesting));
    for (const char* command : {"echo_value", "shell:store|set"}) {
      const std::string body =
          R"({"store":"deep.json","key":"v","value":)" + deep_json_text(nesting, 100'000) + "}";
      EXPECT_EQ(post(command, body),
                Json({{"error", std::string("The request body of ") + command + " nests deeper than 512 levels."}}));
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
