// FakeCloud's server: Beast parses requests, responses are written by hand so that tests can send
// exactly the bytes a fault needs (a body shorter than its Content-Length, a stall mid-body, a
// connection closed without a reply). One io_context on one thread; each connection is a
// coroutine, and a live-channel connection has a second one that writes its queued frames.
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <list>
#include <mutex>
#include <thread>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "fake_cloud/cloud_state.h"

namespace noteloom::testing {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using asio::ip::tcp;
constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);
constexpr std::string_view kLivePath = "/v1/vault/live";
constexpr std::string_view kControlPrefix = "/__fake/";
constexpr std::string_view kHopPrefix = "/__fake/hop/";

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

bool has_header(const FakeResponse& response, std::string_view lower_name) {
  for (const auto& [name, value] : response.headers) {
    if (lower(name) == lower_name) return true;
  }
  return false;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// One open live-channel connection. Only the server's thread touches it.
struct LiveConnection {
  LiveConnection(tcp::socket socket, std::string user) : ws(std::move(socket)), wake(ws.get_executor()), user_id(std::move(user)) {}
  websocket::stream<tcp::socket> ws;
  asio::steady_timer wake;  // cancelled when a frame is queued or the connection ends
  std::deque<std::string> outbox;
  std::string user_id;
  bool open = true;
};

}  // namespace

struct FakeCloud::Impl {
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::thread thread;

  mutable std::mutex mutex;  // routes and requests
  std::vector<FakeRoute> routes;
  std::vector<FakeRequest> requests;

  CloudState state{[this](const std::string& user_id, const Json& frame) { announce(user_id, frame.dump()); }};
  std::list<std::shared_ptr<LiveConnection>> live;  // the server's thread only
  std::atomic<std::size_t> live_count{0};

  struct Found {
    FakeHandler handler;
    bool builtin = false;
  };

  // The newest route taking `request`; with `builtin_only`, scripted routes are passed over.
  Found find_route(const FakeRequest& request, bool builtin_only) const {
    std::lock_guard lock(mutex);
    const bool reserved = starts_with(request.path, kControlPrefix);
    for (auto it = routes.rbegin(); it != routes.rend(); ++it) {
      if (!it->builtin && (builtin_only || reserved)) continue;
      if (it->method != "*" && it->method != request.method) continue;
      const bool matches = it->prefix ? starts_with(request.path, it->path) : request.path == it->path;
      if (matches) return {it->handler, it->builtin};
    }
    return {};
  }

  FakeResponse answer(const FakeHandler& handler, const FakeRequest& request) {
    if (!handler) return FakeResponse::json({{"error", "no route"}}, 404);
    try {
      return handler(request);
    } catch (const std::exception& e) {
      return FakeResponse::json({{"error", std::string("fake cloud handler failed: ") + e.what()}}, 500);
    }
  }

  void record(const FakeRequest& request) {
    if (starts_with(request.path, kControlPrefix) && !starts_with(request.path, kHopPrefix)) return;
    std::lock_guard lock(mutex);
    requests.push_back(request);
  }

  // Queues `frame` on every live connection of the account; callable from any thread.
  void announce(const std::string& user_id, std::string frame) {
    asio::post(io, [this, user_id, frame = std::move(frame)] {
      for (auto& connection : live) {
        if (connection->open && connection->user_id == user_id) {
          connection->outbox.push_back(frame);
          connection->wake.cancel();
        }
      }
    });
  }

  void close_live() {
    for (auto& connection : live) {
      connection->open = false;
      beast::error_code ignored;
      beast::get_lowest_layer(connection->ws).close(ignored);
      connection->wake.cancel();
    }
  }

  asio::awaitable<void> accept_loop() {
    while (true) {
      auto [ec, socket] = co_await acceptor.async_accept(kNoThrow);
      if (ec) co_return;
      asio::co_spawn(io, serve(std::move(socket)), asio::detached);
    }
  }

  asio::awaitable<void> serve(tcp::socket socket) {
    beast::flat_buffer buffer;
    while (true) {
      http::request_parser<http::string_body> parser;
      parser.body_limit(256ull * 1024 * 1024);
      auto [read_ec, read_bytes] = co_await http::async_read(socket, buffer, parser, kNoThrow);
      if (read_ec) co_return;
      auto& message = parser.get();

      FakeRequest request;
      request.method = std::string(message.method_string());
      request.target = std::string(message.target());
      const auto question = request.target.find('?');
      request.path = request.target.substr(0, question);
      request.query = question == std::string::npos ? "" : request.target.substr(question + 1);
      for (const auto& field : message) {
        request.headers.emplace_back(lower(std::string_view(field.name_string().data(), field.name_string().size())),
                                     std::string(field.value()));
      }
      request.body = message.body();
      record(request);

      const Found route = find_route(request, false);
      if (route.builtin && request.path == kLivePath && websocket::is_upgrade(message)) {
        auto admission = state.admit_live(request);
        if (auto* admitted = std::get_if<LiveAdmission>(&admission)) {
          co_await serve_live(std::move(socket), message, std::move(*admitted));
          co_return;
        }
        if (!co_await write_response(socket, request, std::get<FakeResponse>(admission))) co_return;
        continue;
      }

      FakeResponse response = answer(route.handler, request);
      if (response.delay.count() > 0) {
        asio::steady_timer timer(io, response.delay);
        auto [timer_ec] = co_await timer.async_wait(kNoThrow);
        if (timer_ec) co_return;
      }
      if (response.close_without_reply) co_return;

      const bool keep_alive = co_await write_response(socket, request, response);
      if (!keep_alive) {
        beast::error_code ignored;
        socket.shutdown(tcp::socket::shutdown_both, ignored);
        co_return;
      }
    }
  }

  // Accepts the upgrade, greets with the feed's head, then records every text frame the client
  // sends until the connection ends.
  asio::awaitable<void> serve_live(tcp::socket socket, const http::request<http::string_body>& upgrade,
                                   LiveAdmission admission) {
    auto connection = std::make_shared<LiveConnection>(std::move(socket), admission.user_id);
    connection->ws.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
      response.set(http::field::sec_websocket_protocol, "noteloom-live-v1");
    }));
    auto [accept_ec] = co_await connection->ws.async_accept(upgrade, kNoThrow);
    if (accept_ec) co_return;

    live.push_back(connection);
    ++live_count;
    connection->outbox.push_back(Json{{"type", "hello"}, {"head_seq", admission.head_seq}}.dump());
    asio::co_spawn(io, write_live(connection), asio::detached);

    beast::flat_buffer frames;
    while (connection->open) {
      auto [ec, size] = co_await connection->ws.async_read(frames, kNoThrow);
      if (ec) break;
      if (connection->ws.got_text()) {
        FakeRequest frame;
        frame.method = "WS";
        frame.target = frame.path = std::string(kLivePath);
        frame.body = beast::buffers_to_string(frames.data());
        record(frame);
      }
      frames.consume(frames.size());
    }
    connection->open = false;
    connection->wake.cancel();
    live.remove(connection);
    --live_count;
  }

  asio::awaitable<void> write_live(std::shared_ptr<LiveConnection> connection) {
    while (connection->open) {
      if (connection->outbox.empty()) {
        connection->wake.expires_at(asio::steady_timer::time_point::max());
        co_await connection->wake.async_wait(kNoThrow);
        continue;
      }
      std::string frame = std::move(connection->outbox.front());
      connection->outbox.pop_front();
      connection->ws.text(true);
      auto [ec, written] = co_await connection->ws.async_write(asio::buffer(frame), kNoThrow);
      if (ec) co_return;
    }
  }

  // Writes `response`; returns whether the connection can carry another request.
  asio::awaitable<bool> write_response(tcp::socket& socket, const FakeRequest& request, const FakeResponse& response) {
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " +
                       std::string(http::obsolete_reason(static_cast<http::status>(response.status))) + "\r\n";
    for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
    const bool no_body = request.method == "HEAD" || response.status == 204 || response.status == 304 ||
                         (response.status >= 100 && response.status < 200);
    switch (response.framing) {
      case FakeResponse::Framing::kContentLength:
        if (!has_header(response, "content-length") && response.status != 204 && response.status != 304) {
          head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
        }
        break;
      case FakeResponse::Framing::kChunked: head += "Transfer-Encoding: chunked\r\n"; break;
      case FakeResponse::Framing::kClose: head += "Connection: close\r\n"; break;
    }
    head += "\r\n";

    // The body bytes as they go on the wire (chunk framing included), and how many of the plain
    // body bytes a fault lets through.
    std::string_view body = no_body ? std::string_view() : std::string_view(response.body);
    const std::optional<std::size_t> limit = response.cut_after ? response.cut_after : response.stall_after;
    if (limit && *limit < body.size()) body = body.substr(0, *limit);
    std::string wire;
    if (response.framing == FakeResponse::Framing::kChunked && !no_body) {
      const std::size_t step = std::max<std::size_t>(1, response.chunk_size);
      for (std::size_t at = 0; at < body.size(); at += step) {
        const auto piece = body.substr(at, step);
        char size_line[32];
        std::snprintf(size_line, sizeof size_line, "%zx\r\n", piece.size());
        wire += size_line;
        wire += piece;
        wire += "\r\n";
      }
      if (!limit) wire += "0\r\n\r\n";
    } else {
      wire = std::string(body);
    }

    std::array<asio::const_buffer, 2> buffers{asio::buffer(head), asio::buffer(wire)};
    auto [write_ec, written] = co_await asio::async_write(socket, buffers, kNoThrow);
    if (write_ec) co_return false;

    if (response.stall_after) {
      asio::steady_timer timer(io, std::chrono::hours(1));  // until the server stops or the client leaves
      co_await timer.async_wait(kNoThrow);
      co_return false;
    }
    if (response.cut_after) co_return false;
    co_return response.framing != FakeResponse::Framing::kClose;
  }

  // The built-in routes: the service's own, the live channel's plain GET, the control routes.
  void install_builtin_routes(FakeCloud& cloud) {
    auto builtin = state.routes();
    builtin.push_back({"GET", std::string(kLivePath), false, true, [](const FakeRequest&) {
                         return FakeResponse::json({{"error", "The live channel needs a WebSocket upgrade."}}, 426);
                       }});
    for (auto& route : control_routes(cloud, state)) builtin.push_back(std::move(route));
    std::lock_guard lock(mutex);
    routes = std::move(builtin);
  }
};

FakeCloud::FakeCloud(std::uint16_t port) : impl_(std::make_unique<Impl>()) {
  ::setenv("no_proxy", "127.0.0.1", 1);
  ::setenv("NO_PROXY", "127.0.0.1", 1);
  impl_->install_builtin_routes(*this);
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  asio::co_spawn(impl_->io, impl_->accept_loop(), asio::detached);
  impl_->thread = std::thread([this] { impl_->io.run(); });
}

FakeCloud::~FakeCloud() {
  impl_->io.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
  impl_->live.clear();
}

std::uint16_t FakeCloud::port() const { return impl_->acceptor.local_endpoint().port(); }

std::string FakeCloud::base_url() const { return "http://127.0.0.1:" + std::to_string(port()); }

std::string FakeCloud::url(std::string_view path) const { return base_url() + std::string(path); }

void FakeCloud::on(std::string method, std::string path, FakeHandler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes.push_back({std::move(method), std::move(path), false, false, std::move(handler)});
}

void FakeCloud::on(std::string method, std::string path, FakeResponse response) {
  on(std::move(method), std::move(path), [response = std::move(response)](const FakeRequest&) { return response; });
}

void FakeCloud::on_prefix(std::string method, std::string prefix, FakeHandler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes.push_back({std::move(method), std::move(prefix), true, false, std::move(handler)});
}

FakeResponse FakeCloud::stateful(const FakeRequest& request) const {
  return impl_->answer(impl_->find_route(request, true).handler, request);
}

std::string FakeCloud::add_account(FakeAccount account) { return impl_->state.add_account(std::move(account)); }

std::string FakeCloud::issue_device_token(std::string_view email, std::string device_id, std::string device_name) {
  return impl_->state.issue_device_token(email, std::move(device_id), std::move(device_name));
}

std::int64_t FakeCloud::add_page(std::string_view email, FakePage page) {
  return impl_->state.add_page(email, std::move(page));
}

std::int64_t FakeCloud::add_file(std::string_view email, std::string path, std::string bytes,
                                 std::optional<std::string> mime_type) {
  return impl_->state.add_file(email, std::move(path), std::move(bytes), std::move(mime_type));
}

std::int64_t FakeCloud::push_change(std::string_view email, FakeChange change) {
  return impl_->state.push_change(email, std::move(change));
}

std::optional<std::int64_t> FakeCloud::acked_seq(std::string_view device_id) const {
  return impl_->state.acked_seq(device_id);
}

std::size_t FakeCloud::live_connections() const { return impl_->live_count.load(); }

std::vector<FakeRequest> FakeCloud::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

void FakeCloud::clear_requests() {
  std::lock_guard lock(impl_->mutex);
  impl_->requests.clear();
}

void FakeCloud::reset() {
  {
    std::lock_guard lock(impl_->mutex);
    std::erase_if(impl_->routes, [](const FakeRoute& route) { return !route.builtin; });
    impl_->requests.clear();
  }
  impl_->state.reset();
  asio::post(impl_->io, [impl = impl_.get()] { impl->close_live(); });
}

}  // namespace noteloom::testing
