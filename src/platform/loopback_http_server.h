// A small HTTP/1.1 server on 127.0.0.1, for the development bridge, the sign-in callback and the
// tests' fake cloud. Only its .cpp compiles Beast and Asio.
//
// Anything that can connect to the loopback address can reach it, so it reads a request's head
// before its body and lets the handler refuse from the head alone; heads are limited in size and
// must arrive within a time limit, bodies are limited in size, and at most `connections` are open
// at once, the one that has waited longest for a head giving way to a new one. A head over the
// limit is answered 414 (its request line) or 431 (its header fields), a body over it 413.
//
// Each complete request goes to the handler with a LoopbackExchange, through which it answers once,
// now or later and from any thread: an answer, bytes exactly as given, a stream of its own
// (Server-Sent Events), a WebSocket, or closing without a reply.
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

#include "lib/result.h"

namespace noteloom::platform {

struct LoopbackOptions {
  std::uint16_t port = 0;   // 0: a free port chosen by the system
  std::size_t threads = 1;  // handlers run on these
  std::uint32_t head_limit = 16 * 1024;
  std::uint64_t body_limit = 64ull * 1024 * 1024;
  // How long a connection may take to send a complete request head, counted from its opening or
  // from the previous answer on it; so also how long a kept-alive connection may stay idle.
  std::chrono::milliseconds head_timeout = std::chrono::seconds(10);
  // For reading an accepted body and for writing an answer.
  std::chrono::milliseconds transfer_timeout = std::chrono::seconds(60);
  // Well below the usual 1,024 descriptors, so the process keeps descriptors for its own files.
  std::size_t connections = 256;
  // In the sentences of refusals and errors: "… than the 16 KiB the server accepts."
  std::string name = "the server";
};

struct LoopbackRequest {
  std::string method;
  std::string target;  // as sent
  unsigned version = 11;
  std::vector<std::pair<std::string, std::string>> headers;  // as sent, in order
  std::string body;                                          // empty in a head being judged
  bool websocket_upgrade = false;                            // a WebSocket opening handshake

  // The value of the first header field `name` (any letter case); empty when there is none.
  std::string_view header(std::string_view name) const;
};

struct LoopbackResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Length is added
  std::string body;
  bool close = false;  // end the connection after it even when the request would keep it
  // The rest of the body, after `body`: parts written one after another as they are, never joined
  // (a reply of hundreds of megabytes is written in parts by several threads).
  std::vector<std::string> body_parts;
};

// What happens to a connection after bytes written by LoopbackExchange::send_raw.
enum class LoopbackAfter {
  kKeepAlive,  // read the next request
  kClose,      // end the connection
  kHold,       // keep it open, sending nothing, until the client leaves or the server stops
};

// The sending end of a stream opened by LoopbackExchange::open_stream. Thread-safe.
class LoopbackStream {
 public:
  virtual ~LoopbackStream() = default;
  // Queues `bytes`; false, dropping them, when the backlog is full or the stream has ended.
  virtual bool send(std::string bytes) = 0;
  // False once the client has gone or the server has stopped.
  virtual bool open() const = 0;
};

// An open WebSocket. Thread-safe.
class LoopbackWebSocket {
 public:
  virtual ~LoopbackWebSocket() = default;
  virtual void send_text(std::string frame) = 0;
  virtual void close() = 0;
};

struct LoopbackWebSocketHandlers {
  std::function<void(std::shared_ptr<LoopbackWebSocket>)> opened;  // after the handshake
  std::function<void(std::string)> text;                           // each text frame received
  std::function<void()> closed;                                    // once, when an opened socket ends
};

// The reason phrase of an HTTP status ("Not Found"); "<unknown-status>" for a code without one.
std::string_view http_reason(int status);

namespace detail {
struct Exchange;
}

// The answer to one request. Copyable, usable from any thread; the first answer counts, later
// ones are ignored, and so is every answer once the server has stopped. Until it is answered, the
// connection reads nothing more.
class LoopbackExchange {
 public:
  explicit LoopbackExchange(std::shared_ptr<detail::Exchange> state) : state_(std::move(state)) {}

  // The answer in the request's HTTP version; `written` runs once it is sent or sending failed.
  void respond(LoopbackResponse response, std::function<void()> written = {}) const;
  // `bytes` exactly as given (status line, fields, body and all), then `after`.
  void send_raw(std::string bytes, LoopbackAfter after) const;
  // Ends the connection without a reply.
  void close() const;
  // Sends `head`, then whatever is sent on the stream, until the client leaves; at most `backlog`
  // items wait to be written. No time limit applies.
  std::shared_ptr<LoopbackStream> open_stream(std::string head, std::size_t backlog) const;
  // Accepts the request's WebSocket upgrade, naming `subprotocol` in the answer.
  void accept_websocket(std::string subprotocol, LoopbackWebSocketHandlers handlers) const;
  // Runs `task` on this connection's handler thread after `delay`, unless the server stops first.
  void after(std::chrono::milliseconds delay, std::function<void()> task) const;

 private:
  std::shared_ptr<detail::Exchange> state_;
};

// REQUIRES: its functions do not throw.
class LoopbackHandler {
 public:
  virtual ~LoopbackHandler() = default;
  // An answer refusing the request from its head alone, or nothing to go on. A head that passes
  // but declares a body over the limit is then refused with body_too_large().
  virtual std::optional<LoopbackResponse> judge(const LoopbackRequest& head);
  // The answer to a body over the limit, declared or found while reading it; nothing for the
  // server's own 413 with a plain sentence.
  virtual std::optional<LoopbackResponse> body_too_large(const LoopbackRequest& head);
  // A complete request that passed judge().
  virtual void serve(LoopbackRequest request, LoopbackExchange exchange) = 0;
};

class LoopbackHttpServer {
 public:
  // REQUIRES: `handler` outlives the server.
  LoopbackHttpServer(LoopbackOptions options, LoopbackHandler& handler);
  // Stops first.
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  // Binds 127.0.0.1 and serves on background threads; returns the bound port, or "The server
  // cannot listen on 127.0.0.1:PORT: <reason>." with the name of the options.
  Result<std::uint16_t> start();
  // Stops serving: joins the threads, closes the port and every connection. Idempotent; no
  // handler runs once it returns.
  void stop();

  std::uint16_t port() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace noteloom::platform
