// One connection of the live channel, from the upgrade request to its end.
//
// Opens TCP (with keep-alive probes), TLS for "wss://", then the WebSocket upgrade asking for the
// channel's subprotocol, all within one time limit; sends the greeting; then hands every server
// frame that parses to `on_frame` and sends a heartbeat every period until the connection ends.
//
// Threading: runs on the executor it is spawned on; `on_frame` is called there and must not block.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "sync/live/server_frame.h"

namespace noteloom::sync {

// The channel's times; tests shorten them.
struct LiveTimings {
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};  // TCP, TLS and upgrade together
  std::chrono::milliseconds heartbeat_period{std::chrono::seconds(30)};
  std::chrono::milliseconds heartbeat_send_timeout{std::chrono::seconds(30)};
  // The wait after the n-th consecutive failure is backoff[min(n, 6)].
  std::array<std::chrono::milliseconds, 7> backoff{
      std::chrono::seconds(0), std::chrono::seconds(1),  std::chrono::seconds(2), std::chrono::seconds(4),
      std::chrono::seconds(8), std::chrono::seconds(15), std::chrono::seconds(30)};
};

struct LiveCredentials {
  std::string url;  // as live_url() gives it
  std::string token;
  std::string device_id;
};

// How a connection ended: nothing for a clean end (a close frame), else the error's sentence.
using LiveEnd = std::optional<std::string>;

boost::asio::awaitable<LiveEnd> connect_and_pump(const LiveCredentials& credentials,
                                                 const LiveTimings& timings,
                                                 std::function<void(ServerFrame)> on_frame);

}  // namespace noteloom::sync
