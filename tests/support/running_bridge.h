// A development bridge serving a command table on a free loopback port for the length of a test,
// with its main loop on a thread of its own, and a helper that POSTs a command to it.
//
//   RunningBridge bridge(table, {.token = "t", .stores = dir / "stores"});
//   auto port = bridge.start();
//   ASSERT_TRUE(port.ok()) << port.error();
//   Json reply = post_command(*port, "t", "read_page", R"({"vaultPath":"/v","pagePath":"a.md"})");
#pragma once

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "lib/app_context.h"
#include "lib/command.h"
#include "lib/dispatcher.h"
#include "lib/main_loop.h"
#include "lib/task_runtime.h"
#include "lib/web_assets.h"
#include "platform/dev_bridge.h"
#include "platform/shell_gate.h"
#include "platform/shell_services.h"
#include "support/temp_dir.h"

namespace noteloom::testing {

class RunningBridge {
 public:
  struct Options {
    std::string token;
    std::filesystem::path stores;  // the shell's key-value stores
    std::vector<WebAssetEntry> assets;
    std::chrono::milliseconds head_timeout{std::chrono::seconds(10)};
  };

  RunningBridge(const CommandTable& table, Options options)
      : options_(std::move(options)), dispatcher_(table, TaskRuntime::shared()) {}
  RunningBridge(const RunningBridge&) = delete;
  RunningBridge& operator=(const RunningBridge&) = delete;

  ~RunningBridge() {
    if (main_thread_.joinable()) {
      main_loop_.quit(0);
      main_thread_.join();
    }
    if (bridge_) bridge_->stop();
  }

  // Binds, starts serving and runs the main loop; the bound port.
  Result<std::uint16_t> start() {
    context_ = std::make_unique<AppContext>(build_app_context(WebAssetTable(options_.assets, {})));
    platform::DevBridgeOptions options;
    options.token = options_.token;
    options.services =
        std::make_shared<platform::ShellServices>(platform::ShellGate::standard(), "0.0.0", options_.stores);
    options.head_timeout = options_.head_timeout;
    bridge_ = std::make_unique<platform::DevBridge>(*context_, dispatcher_, main_loop_, std::move(options));
    auto port = bridge_->start();
    if (port) main_thread_ = std::thread([this] { main_loop_.run(); });
    return port;
  }

  platform::DevBridge& bridge() { return *bridge_; }

 private:
  Options options_;
  Dispatcher dispatcher_;
  std::unique_ptr<AppContext> context_;
  std::unique_ptr<platform::DevBridge> bridge_;
  // After the bridge, so destroyed before it: tasks its I/O threads queued and the loop never ran
  // hold channels of the bridge's I/O context, which must still exist when they are destroyed.
  MainLoop main_loop_;
  std::thread main_thread_;
};

// POSTs `body` to /ipc/<command> with the token and returns the reply envelope ({"ok": …} or
// {"error": …}), or {"transport": <curl's text>} when no answer came.
inline Json post_command(std::uint16_t port, const std::string& token, const std::string& command,
                         const std::string& body) {
  const auto collect = +[](char* data, std::size_t size, std::size_t count, void* out) -> std::size_t {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
  };
  CURL* curl = curl_easy_init();
  std::string response;
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/ipc/" + command;
  curl_slist* headers = curl_slist_append(nullptr, ("Authorization: Bearer " + token).c_str());
  headers = curl_slist_append(headers, "Content-Type: application/json");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
  const CURLcode code = curl_easy_perform(curl);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  if (code != CURLE_OK) return Json{{"transport", curl_easy_strerror(code)}};
  return Json::parse(response, nullptr, false);
}

// A test fixture that serves `table` on a running bridge: SetUp starts it, post() calls a command
// with the token.
class BridgeOnTableTest : public ::testing::Test {
 protected:
  BridgeOnTableTest(CommandTable table, std::string token)
      : token_(std::move(token)), table_(std::move(table)) {}

  void SetUp() override {
    auto port = bridge_.start();
    ASSERT_TRUE(port.ok()) << port.error();
    port_ = *port;
  }

  Json post(const std::string& command, const std::string& body) {
    return post_command(port_, token_, command, body);
  }

  const std::string token_;
  TempDir dir_;
  const CommandTable table_;
  RunningBridge bridge_{table_, {.token = token_, .stores = dir_ / "stores"}};
  std::uint16_t port_ = 0;
};

}  // namespace noteloom::testing
