// The development bridge: the back end without a window, for browser tests and machines without
// a display. It binds 127.0.0.1 only and answers:
//   GET  /…               the embedded web UI, exactly as the window serves it
//   POST /ipc/<command>   a JSON object body through the same dispatcher as window `main`;
//                         HTTP 200 with {"ok": <result>} or {"error": "<text>"}
//   GET  /events          Server-Sent Events of the back end (`event: <name>`, `data: <json>`)
// Every request needs the token: query `token`, `Authorization: Bearer TOKEN`, or the cookie set
// when the page was first loaded with the token in its address.
//
// Anything that can connect to the loopback address can reach the bridge, so it reads a request's
// head before its body and refuses from the head alone (wrong host or origin, no token, a body over
// 64 MiB); heads are limited to 16 KiB, must arrive within `head_timeout`, and at most 256
// connections are open at once, the one that has waited longest for a head giving way to a new one.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "lib/app_context.h"
#include "lib/app_handle.h"
#include "lib/dispatcher.h"
#include "lib/main_loop.h"
#include "lib/result.h"
#include "platform/shell_services.h"

namespace noteloom::platform {

struct DevBridgeOptions {
  std::uint16_t port = 0;  // 0: a free port chosen by the system
  std::string token;       // empty: a random one for this run
  // The shell's own operations ("shell:…"); the bridge registers its window and dialog groups
  // on it. REQUIRES: not null.
  std::shared_ptr<ShellServices> services;
  // How long a connection may take to send a complete request head, counted from its opening or
  // from the previous answer on it; so also how long a kept-alive connection may stay idle.
  std::chrono::milliseconds head_timeout = std::chrono::seconds(10);
};

class DevBridge final : public AppHandle {
 public:
  DevBridge(const AppContext& context, Dispatcher& dispatcher, MainLoop& main_loop, DevBridgeOptions options);
  ~DevBridge() override;

  // Binds and starts serving on background threads; returns the bound port.
  Result<std::uint16_t> start();
  // Stops serving and joins the threads. Idempotent.
  void stop();

  // "http://127.0.0.1:PORT/?token=TOKEN".
  std::string address() const;

  void emit(std::string_view event, const Json& payload) override;
  void request_exit(int status) override;
  void run_on_main(std::function<void()> task) override;
  StateRegistry& state() override;

 private:
  class Impl;
  MainLoop& main_loop_;
  std::unique_ptr<Impl> impl_;
};

// A random token of 48 hexadecimal digits.
std::string random_bridge_token();

}  // namespace noteloom::platform
