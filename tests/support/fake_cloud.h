// FakeCloud: a real HTTP/1.1 server on 127.0.0.1 (a port the system picks) that stands in for the
// cloud service in tests. Tests script it with routes and canned or computed responses, can make a
// response misbehave (slow, cut off, stalled, never answered), and read back every request it got.
//
//   testing::FakeCloud cloud;
//   cloud.on("GET", "/auth/session", FakeResponse::json({{"user", {{"id", "u1"}, {"email", "a@b.c"}}}}));
//   cloud.on("POST", "/vault/changes/ack", [](const FakeRequest& r) {
//     return FakeResponse::json(Json::parse(r.body));   // computed from the request
//   });
//   cloud.on_prefix("GET", "/vault/file-stream/", [&](const FakeRequest& r) { ... });
//   auto client = ApiClient::create(cloud.base_url(), "token");
//   ...
//   auto seen = cloud.requests();   // method, target, path, query, headers, body of each request
//
// Routing: a request goes to the most recently added route whose method matches ("*" matches any)
// and whose path is equal to the request's path (on) or begins with the given prefix (on_prefix);
// the query is not part of the path. Adding a route with the same method and path again replaces
// the answer. A request no route takes is answered 404 {"error":"no route"} and recorded too.
//
// Threading: the server runs on its own thread; handlers run there, one request at a time, and
// may capture test state (guard it if the test thread reads it while requests run). on(),
// requests() and clear_requests() may be called from any thread. The destructor stops the server,
// ending stalled and delayed responses at once.
//
// It does not speak TLS: clients under test reach it over plain http://.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/json.h"

namespace noteloom::testing {

struct FakeRequest {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;    // the target before "?"
  std::string query;   // the target after "?", empty when there is none
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case, in order
  std::string body;

  // The first value of header `name` (any letter case), or nullopt.
  std::optional<std::string> header(std::string_view name) const;
};

struct FakeResponse {
  // How the body's end is marked on the wire.
  enum class Framing {
    kContentLength,  // "Content-Length: <body size>" unless `headers` holds a Content-Length of its own
    kChunked,        // "Transfer-Encoding: chunked", in chunks of `chunk_size` bytes
    kClose,          // no length: the server closes the connection after the body
  };

  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // sent as given, in order
  std::string body;
  Framing framing = Framing::kContentLength;
  std::size_t chunk_size = 64 * 1024;

  // ---- Faults ----
  std::chrono::milliseconds delay{0};      // wait this long before answering
  bool close_without_reply = false;        // read the request, then close without a byte
  std::optional<std::size_t> cut_after;    // send the head and this many body bytes, then close
  std::optional<std::size_t> stall_after;  // send the head and this many body bytes, then hang

  // A JSON body with Content-Type application/json.
  static FakeResponse json(const Json& body, int status = 200);
  // A body sent exactly as given (not checked for being JSON).
  static FakeResponse raw(int status, std::string body, std::string content_type = "application/json");
  // A redirect to `location` with an empty body.
  static FakeResponse redirect(int status, std::string location);

  FakeResponse& with_header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
  }
};

using FakeHandler = std::function<FakeResponse(const FakeRequest&)>;

class FakeCloud {
 public:
  // Listens on 127.0.0.1 at a free port and serves on a thread of its own. Also sets no_proxy and
  // NO_PROXY to 127.0.0.1 for this process, so clients under test never go through a proxy.
  FakeCloud();
  ~FakeCloud();
  FakeCloud(const FakeCloud&) = delete;
  FakeCloud& operator=(const FakeCloud&) = delete;

  std::uint16_t port() const;
  // "http://127.0.0.1:<port>", without a trailing slash.
  std::string base_url() const;
  // base_url() followed by `path`.
  std::string url(std::string_view path) const;

  void on(std::string method, std::string path, FakeHandler handler);
  void on(std::string method, std::string path, FakeResponse response);
  void on_prefix(std::string method, std::string prefix, FakeHandler handler);

  // Every request received so far, in arrival order.
  std::vector<FakeRequest> requests() const;
  void clear_requests();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace noteloom::testing
