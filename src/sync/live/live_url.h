// Where the live channel connects and what its upgrade request carries.
//
//   std::string url = live_url("https://api.example.test");   // "wss://api.example.test/v1/vault/live"
//   auto endpoint = parse_live_endpoint(url);                  // host, port, target, TLS or not
//   auto valid = check_header_value("X-Noteloom-Device", device_id);
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace noteloom::sync {

inline constexpr std::string_view kLiveSubprotocol = "noteloom-live-v1";

// The base URL with its first "https://" turned into "wss://", then its first "http://" into
// "ws://", followed by "/v1/vault/live". No slash is added or removed: the stored base URL is the
// one the user linked with, and the service expects exactly that prefix.
std::string live_url(std::string_view api_base_url);

// A live URL taken apart for the connection.
struct LiveEndpoint {
  bool tls = false;
  std::string host;
  std::string port;
  std::string target;  // path and query, as written
};

// Fails with a sentence when `url` is not an absolute "ws://" or "wss://" URL with a host.
Result<LiveEndpoint> parse_live_endpoint(std::string_view url);

// Refuses a header value holding a byte 0x00-0x08, 0x0A-0x1F or 0x7F (a tab is allowed), so that
// no token or device id can split or end the upgrade request.
Status<> check_header_value(std::string_view header, std::string_view value);

}  // namespace noteloom::sync
