/*
 * Runs one WebSocket connection as a chain of coroutines and returns the reason it ended as a
 * LiveEnd. connect_and_pump checks the credentials and URL and picks a plain or TLS stream;
 * open_and_pump takes that stream through lookup, connect, TLS and upgrade; pump sends the
 * greeting and then reads frames and sends heartbeats side by side. Network errors come back as
 * values and become sentences on the way up. Steps that could hang are bounded by a Deadline,
 * which closes the socket under them, so after such a step the deadline is asked before the step's
 * own error is believed.
 */
#include "sync/live/live_connection.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "lib/json.h"
#include "sync/live/live_url.h"
#include "sync/live/root_certificates.h"

namespace noteloom::sync {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

// With this token an awaited operation returns its error code as the first tuple element instead
// of throwing, so callers must test it themselves.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
// Frames are small JSON objects; a megabyte leaves room for any announcement.
constexpr std::size_t kFrameLimit = 1024 * 1024;

std::string failed(std::string_view what, const boost::system::error_code& ec) {
  return std::string(what) + ": " + ec.message() + ".";
}

// The two overloads reach the TCP socket under either stream type, so the templates below can
// close it without knowing whether TLS lies between.
tcp::socket& lowest_socket(websocket::stream<tcp::socket>& ws) { return ws.next_layer(); }
tcp::socket& lowest_socket(websocket::stream<asio::ssl::stream<tcp::socket>>& ws) {
  return ws.next_layer().next_layer();
}

// Dead peers are found by the kernel even while nothing is sent: first probe after 30 s idle,
// then every 10 s, given up after 3.
void enable_keep_alive(tcp::socket& socket) {
  boost::system::error_code
      ignored;  // a socket without the options still works, only slower to notice a dead peer
  socket.set_option(asio::socket_base::keep_alive(true), ignored);
  socket.set_option(asio::detail::socket_option::integer<IPPROTO_TCP, TCP_KEEPIDLE>(30), ignored);
  socket.set_option(asio::detail::socket_option::integer<IPPROTO_TCP, TCP_KEEPINTVL>(10), ignored);
  socket.set_option(asio::detail::socket_option::integer<IPPROTO_TCP, TCP_KEEPCNT>(3), ignored);
}

// Closes `socket` unless disarmed first: the one way to end every kind of pending operation on
// it (resolve aside) at once.
class Deadline {
 public:
  // The time starts running at construction. The handler shares ownership of the state because it
  // may still run after the Deadline is gone: cancelling a timer does not call back a handler that
  // is already queued.
  Deadline(const asio::any_io_executor& executor, std::chrono::milliseconds limit,
           std::function<void()> on_expiry)
      : timer_(executor), state_(std::make_shared<State>()) {
    state_->on_expiry = std::move(on_expiry);
    timer_.expires_after(limit);
    timer_.async_wait([state = state_](const boost::system::error_code& ec) {
      // A timer that ran out just before disarm() delivers success, not a cancel error, so the
      // flag is tested as well. Without it on_expiry could use references to a stream or resolver
      // that no longer exists.
      if (ec || state->disarmed) return;
      // Set before the callback, so that the coroutine woken by the closed socket finds expired()
      // true and can tell a timeout from an ordinary failure.
      state->expired = true;
      state->on_expiry();
    });
  }
  ~Deadline() { disarm(); }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  void disarm() {
    state_->disarmed = true;
    timer_.cancel();
  }
  bool expired() const { return state_->expired; }

 private:
  struct State {
    bool disarmed = false;
    bool expired = false;
    std::function<void()> on_expiry;
  };
  asio::steady_timer timer_;
  std::shared_ptr<State> state_;
};

template <typename Ws>
asio::awaitable<LiveEnd> read_frames(Ws& ws, const std::function<void(ServerFrame)>& on_frame) {
  beast::flat_buffer buffer;
  for (;;) {
    // async_read appends to the buffer. Without clearing, the second message would be parsed
    // together with the first.
    buffer.clear();
    const auto [ec, size] = co_await ws.async_read(buffer, kTuple);
    // A completed close handshake is the clean end; a connection that drops without one falls
    // through to the next line and is reported as an error.
    if (ec == websocket::error::closed) co_return std::nullopt;
    if (ec) co_return failed("Reading from the live channel failed", ec);
    // Binary messages are skipped, and text that does not parse is dropped below; neither ends the
    // connection.
    if (!ws.got_text()) continue;
    if (const auto frame = parse_server_frame(beast::buffers_to_string(buffer.data()))) on_frame(*frame);
  }
}

template <typename Ws>
asio::awaitable<LiveEnd> send_heartbeats(Ws& ws, const LiveTimings& timings) {
  const auto executor = co_await asio::this_coro::executor;
  asio::steady_timer ticks(executor);
  auto next = std::chrono::steady_clock::now();
  for (;;) {
    // The period is fixed: incoming traffic never moves the next tick.
    next += timings.heartbeat_period;
    ticks.expires_at(next);
    if (const auto [ec] = co_await ticks.async_wait(kTuple); ec) co_return std::nullopt;
    // Made anew for each heartbeat and disarmed by its destructor at the end of the round, so it
    // never runs during the wait for the next tick.
    Deadline deadline(executor, timings.heartbeat_send_timeout, [&ws] {
      boost::system::error_code ignored;  // closing is how the stuck send is ended
      lowest_socket(ws).close(ignored);
    });
    const auto [ec, size] =
        co_await ws.async_write(asio::buffer(std::string_view(R"({"type":"pong"})")), kTuple);
    // An expired deadline counts even if the write reports success, since the socket has been
    // closed by then.
    if (ec || deadline.expired()) co_return std::string("heartbeat send failed");
  }
}

template <typename Ws>
asio::awaitable<LiveEnd> pump(Ws& ws, const LiveCredentials& credentials, const LiveTimings& timings,
                              const std::function<void(ServerFrame)>& on_frame) {
  // Dumping the id as JSON adds its quotes and escapes, and the replace handler substitutes
  // invalid UTF-8 where the default would throw. An id of ab gives
  // {"device_id":"ab","type":"hello"}.
  const std::string greeting =
      R"({"device_id":)" + Json(credentials.device_id).dump(-1, ' ', false, Json::error_handler_t::replace) +
      R"(,"type":"hello"})";
  if (const auto [ec, size] = co_await ws.async_write(asio::buffer(greeting), kTuple); ec)
    co_return failed("Sending the live channel's greeting failed", ec);
  // Whichever side finishes first decides the result and the other is cancelled. The operator
  // resumes only after both have ended, so neither still uses ws when the socket is closed below.
  auto ended = co_await (read_frames(ws, on_frame) || send_heartbeats(ws, timings));
  boost::system::error_code ignored;  // the connection is dropped whichever way it ended
  lowest_socket(ws).close(ignored);
  // Both alternatives of the variant are a LiveEnd, so one visitor takes the result of either
  // side.
  co_return std::visit([](LiveEnd& end) { return std::move(end); }, ended);
}

template <typename Ws>
asio::awaitable<LiveEnd> open_and_pump(Ws& ws, const LiveEndpoint& endpoint,
                                       const LiveCredentials& credentials, const LiveTimings& timings,
                                       const std::function<void(ServerFrame)>& on_frame) {
  const auto executor = co_await asio::this_coro::executor;
  tcp::resolver resolver(executor);
  // One limit spans all steps up to the upgrade. Closing the socket does not end a host lookup, so
  // the resolver is cancelled separately.
  Deadline deadline(executor, timings.connect_timeout, [&ws, &resolver] {
    resolver.cancel();
    boost::system::error_code ignored;  // closing is how the pending step is ended
    lowest_socket(ws).close(ignored);
  });
  const auto timed_out = [&timings]() -> LiveEnd {
    return "The live channel's connection attempt did not complete within " +
           std::to_string(timings.connect_timeout.count()) + " ms.";
  };

  const auto [resolve_ec, addresses] = co_await resolver.async_resolve(endpoint.host, endpoint.port, kTuple);
  // Asked before the error code here and after each later step: on expiry that code merely
  // reflects the cancelled or closed operation and would hide the timeout.
  if (deadline.expired()) co_return timed_out();
  if (resolve_ec)
    co_return failed("Looking up the live channel's host " + endpoint.host + " failed", resolve_ec);
  const auto [connect_ec, peer] = co_await asio::async_connect(lowest_socket(ws), addresses, kTuple);
  if (deadline.expired()) co_return timed_out();
  if (connect_ec) co_return failed("Connecting to the live channel failed", connect_ec);
  enable_keep_alive(lowest_socket(ws));

  // The plain stream has no TLS layer, so this block would not compile for it; the condition has
  // to be settled at compile time.
  if constexpr (!std::is_same_v<Ws, websocket::stream<tcp::socket>>) {
    auto& tls = ws.next_layer();
    // The name sent to the server and the check of its certificate against that name must both be
    // in place before the handshake, which uses them.
    if (!SSL_set_tlsext_host_name(tls.native_handle(), endpoint.host.c_str()))
      co_return std::string("The live channel's host name could not be set for TLS.");
    tls.set_verify_callback(asio::ssl::host_name_verification(endpoint.host));
    const auto [tls_ec] = co_await tls.async_handshake(asio::ssl::stream_base::client, kTuple);
    if (deadline.expired()) co_return timed_out();
    if (tls_ec) co_return failed("The live channel's TLS handshake failed", tls_ec);
  }

  ws.read_message_max(kFrameLimit);
  // The decorator runs while the handshake below builds the request, so it can hold the
  // credentials by reference.
  ws.set_option(websocket::stream_base::decorator([&credentials](websocket::request_type& request) {
    request.set(beast::http::field::authorization, "Bearer " + credentials.token);
    request.set(beast::http::field::sec_websocket_protocol, kLiveSubprotocol);
    request.set("X-Noteloom-Device", credentials.device_id);
  }));
  websocket::response_type response;
  const auto [upgrade_ec] =
      co_await ws.async_handshake(response, endpoint.host + ":" + endpoint.port, endpoint.target, kTuple);
  if (deadline.expired()) co_return timed_out();
  // In this case the server did answer with HTTP, so response holds a status worth reporting;
  // other errors may leave none.
  if (upgrade_ec == websocket::error::upgrade_declined)
    co_return "The service refused the live channel's upgrade with HTTP status " +
        std::to_string(response.result_int()) + ".";
  if (upgrade_ec) co_return failed("The live channel's upgrade failed", upgrade_ec);
  // Must come before pump: the object lives until this coroutine ends, and a timer left armed
  // would close a working connection once connect_timeout had passed.
  deadline.disarm();
  if (response[beast::http::field::sec_websocket_protocol] != kLiveSubprotocol)
    co_return "The service did not select the live channel's subprotocol \"" + std::string(kLiveSubprotocol) +
        "\".";
  co_return co_await pump(ws, credentials, timings, on_frame);
}

}  // namespace

// Credentials and timings are held by reference across every suspension, so the caller must keep
// them alive until the coroutine ends; on_frame is a copy of its own.
asio::awaitable<LiveEnd> connect_and_pump(const LiveCredentials& credentials, const LiveTimings& timings,
                                          std::function<void(ServerFrame)> on_frame) {
  // Both header values are checked before anything is opened, so a refused one ends the attempt
  // without network traffic.
  if (auto valid = check_header_value("Authorization", credentials.token); !valid) co_return valid.error();
  if (auto valid = check_header_value("X-Noteloom-Device", credentials.device_id); !valid)
    co_return valid.error();
  auto endpoint = parse_live_endpoint(credentials.url);
  if (!endpoint) co_return endpoint.error();
  const auto executor = co_await asio::this_coro::executor;
  if (!endpoint->tls) {
    websocket::stream<tcp::socket> ws(executor);
    co_return co_await open_and_pump(ws, *endpoint, credentials, timings, on_frame);
  }
  auto context = public_root_tls_context();
  if (!context) co_return context.error();
  websocket::stream<asio::ssl::stream<tcp::socket>> ws(executor, **context);
  co_return co_await open_and_pump(ws, *endpoint, credentials, timings, on_frame);
}

}  // namespace noteloom::sync
