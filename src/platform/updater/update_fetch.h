// HTTP GET for the updater on libcurl: the release feed and the package. Only https, or http to
// the loopback address the caller already admitted (release_feed.h, check_transport), and
// redirects only to https. TLS verifies the server against the system trust store; proxies come
// from the environment.
//
// Error texts name what was being fetched and curl's generic description, never the address:
// a package address may be a signed link.
//
// Threading: fetch() blocks its calling thread until the transfer ends; call it from the task
// runtime's blocking pool, never from the main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace noteloom::platform::updater {

struct FetchRequest {
  std::string url;
  std::string what;  // "the release feed", "the update package": for error texts
  std::string accept;
  std::chrono::milliseconds timeout{30'000};  // the whole transfer, redirects included
  // Called once when the body starts (or, for an empty body, at the end) with its announced
  // length, if any.
  std::function<void(std::optional<std::uint64_t> total)> on_start;
  // Called after each chunk of the body with its length.
  std::function<void(std::size_t chunk)> on_chunk;
};

// The whole body of a 2xx answer.
Result<std::string> fetch(const FetchRequest& request);

}  // namespace noteloom::platform::updater
