// FakeCloud's server: Beast parses requests, responses are written by hand so that tests can send
// exactly the bytes a fault needs (a body shorter than its Content-Length, a stall mid-body, a
// connection closed without a reply). One io_context on one thread; each connection is a coroutine.
#include "support/fake_cloud.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace noteloom::testing {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;
// Makes each awaited operation return its error code first in a tuple instead of throwing, so a
// client that disconnects ends its coroutine through a plain check.
constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);

// Changes ASCII letters only, independent of the locale: 'A' is 65 and becomes 97, 'a'.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

// The name passed in must already be lower case; only the names in the response are lowered here.
bool has_header(const FakeResponse& response, std::string_view lower_name) {
  for (const auto& [name, value] : response.headers) {
    if (lower(name) == lower_name) return true;
  }
  return false;
}

// A method of "*" matches any request method; with prefix set, path needs to match only the start
// of the request's path.
struct Route {
  std::string method;
  std::string path;
  bool prefix = false;
  FakeHandler handler;
};

}  // namespace

// The keys were lowered when the request was read, so only the wanted name is lowered here. If a
// field was sent more than once, the first value is returned.
std::optional<std::string> FakeRequest::header(std::string_view name) const {
  const std::string wanted = lower(name);
  for (const auto& [key, value] : headers) {
    if (key == wanted) return value;
  }
  return std::nullopt;
}

FakeResponse FakeResponse::json(const Json& body, int status) {
  return raw(status, body.dump(), "application/json");
}

// An empty content type leaves the header out altogether.
FakeResponse FakeResponse::raw(int status, std::string body, std::string content_type) {
  FakeResponse response;
  response.status = status;
  response.body = std::move(body);
  if (!content_type.empty()) response.headers.emplace_back("Content-Type", std::move(content_type));
  return response;
}

FakeResponse FakeResponse::redirect(int status, std::string location) {
  FakeResponse response;
  response.status = status;
  response.headers.emplace_back("Location", std::move(location));
  return response;
}

// The io_context runs on the server's thread, while tests add routes and read requests from their
// own; the mutex guards those two vectors. The acceptor is built from io, so io has to be declared
// first.
struct FakeCloud::Impl {
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::thread thread;

  mutable std::mutex mutex;
  std::vector<Route> routes;
  std::vector<FakeRequest> requests;

  // Searches from the newest route back, so a test can override an earlier route by adding another
  // for the same path. The handler is returned as a copy, which lets it run after the lock is
  // released.
  FakeHandler find_handler(const FakeRequest& request) {
    std::lock_guard lock(mutex);
    for (auto it = routes.rbegin(); it != routes.rend(); ++it) {
      if (it->method != "*" && it->method != request.method) continue;
      const bool matches = it->prefix ? request.path.rfind(it->path, 0) == 0 : request.path == it->path;
      if (matches) return it->handler;
    }
    return nullptr;
  }

  // The handler runs without the lock, so it may itself add routes or read the recorded requests.
  // It runs on the only server thread, so one that blocks holds up the other connections too. An
  // exception becomes a 500 with its text, which tells the test more than a dropped connection
  // would.
  FakeResponse answer(const FakeRequest& request) {
    FakeHandler handler = find_handler(request);
    if (!handler) return FakeResponse::json({{"error", "no route"}}, 404);
    try {
      return handler(request);
    } catch (const std::exception& e) {
      return FakeResponse::json({{"error", std::string("fake cloud handler failed: ") + e.what()}}, 500);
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
    // The buffer lives as long as the connection because a read may already take in bytes of the
    // next request; the parser serves one message and is made anew each time.
    beast::flat_buffer buffer;
    while (true) {
      http::request_parser<http::string_body> parser;
      // Raises Beast's default limit for request bodies, 1 MiB, to 256 MiB so that large uploads
      // get through.
      parser.body_limit(256ull * 1024 * 1024);
      auto [read_ec, read_bytes] = co_await http::async_read(socket, buffer, parser, kNoThrow);
      if (read_ec) co_return;
      auto& message = parser.get();

      FakeRequest request;
      request.method = std::string(message.method_string());
      request.target = std::string(message.target());
      // For "/notes?page=2" the path is "/notes" and the query "page=2". Without a question mark
      // the path is the whole target and the query is empty.
      const auto question = request.target.find('?');
      request.path = request.target.substr(0, question);
      request.query = question == std::string::npos ? "" : request.target.substr(question + 1);
      for (const auto& field : message) {
        request.headers.emplace_back(lower(std::string_view(field.name_string().data(), field.name_string().size())),
                                     std::string(field.value()));
      }
      request.body = message.body();
      {
        // Recorded before the answer is made, so a test that has its reply, or saw the connection
        // close without one, finds the request in the list.
        std::lock_guard lock(mutex);
        requests.push_back(request);
      }

      FakeResponse response = answer(request);
      if (response.delay.count() > 0) {
        // Waiting on a timer holds back only this connection; the others go on being served by the
        // same thread.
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

  // Writes `response`; returns whether the connection can carry another request.
  asio::awaitable<bool> write_response(tcp::socket& socket, const FakeRequest& request, const FakeResponse& response) {
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " +
                       std::string(http::obsolete_reason(static_cast<http::status>(response.status))) + "\r\n";
    for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
    // These replies carry no body whatever the response holds. A HEAD reply still states the
    // length of the body it leaves out.
    const bool no_body = request.method == "HEAD" || response.status == 204 || response.status == 304 ||
                         (response.status >= 100 && response.status < 200);
    switch (response.framing) {
      case FakeResponse::Framing::kContentLength:
        // A Content-Length set by the test wins, so it can announce a length that differs from the
        // body. Otherwise the full body size is announced even if a fault cuts the body: with 10
        // bytes cut after 4, the client is left expecting 6 more.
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
      // A step of at least 1 keeps the loop moving when chunk_size is 0. With a body of 10 bytes
      // and a step of 4 the chunks hold 4, 4 and 2 bytes, each led by its size in hexadecimal.
      const std::size_t step = std::max<std::size_t>(1, response.chunk_size);
      for (std::size_t at = 0; at < body.size(); at += step) {
        const auto piece = body.substr(at, step);
        char size_line[32];
        std::snprintf(size_line, sizeof size_line, "%zx\r\n", piece.size());
        wire += size_line;
        wire += piece;
        wire += "\r\n";
      }
      // The closing zero chunk is left out whenever a limit is set, even one beyond the body's
      // end, so the client can't take the reply as complete.
      if (!limit) wire += "0\r\n\r\n";
    } else {
      wire = std::string(body);
    }

    // The buffers only point at head and wire, which stay alive in the coroutine's frame until the
    // write is done.
    std::array<asio::const_buffer, 2> buffers{asio::buffer(head), asio::buffer(wire)};
    auto [write_ec, written] = co_await asio::async_write(socket, buffers, kNoThrow);
    if (write_ec) co_return false;

    if (response.stall_after) {
      asio::steady_timer timer(io, std::chrono::hours(1));  // until the server stops or the client leaves
      co_await timer.async_wait(kNoThrow);
      co_return false;
    }
    if (response.cut_after) co_return false;
    // With kClose the end of the connection is what marks the end of the body, so it can't be kept
    // open.
    co_return response.framing != FakeResponse::Framing::kClose;
  }
};

FakeCloud::FakeCloud() : impl_(std::make_unique<Impl>()) {
  ::setenv("no_proxy", "127.0.0.1", 1);
  ::setenv("NO_PROXY", "127.0.0.1", 1);
  // Port 0 lets the system pick a free port, so several servers can run side by side; port() reads
  // the chosen one back.
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  // The accept loop is queued before the thread starts, since run() returns at once when there is
  // no work. The socket already listens by then, so clients may connect as soon as the constructor
  // returns.
  asio::co_spawn(impl_->io, impl_->accept_loop(), asio::detached);
  impl_->thread = std::thread([this] { impl_->io.run(); });
}

// Stopping abandons whatever the connections still wait for, including the hour-long stall, and
// the join keeps the thread from using impl_ after it is destroyed.
FakeCloud::~FakeCloud() {
  impl_->io.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::uint16_t FakeCloud::port() const { return impl_->acceptor.local_endpoint().port(); }

std::string FakeCloud::base_url() const { return "http://127.0.0.1:" + std::to_string(port()); }

std::string FakeCloud::url(std::string_view path) const { return base_url() + std::string(path); }

void FakeCloud::on(std::string method, std::string path, FakeHandler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes.push_back({std::move(method), std::move(path), false, std::move(handler)});
}

void FakeCloud::on(std::string method, std::string path, FakeResponse response) {
  // The handler keeps its own response and returns a copy, so the same reply can be given any
  // number of times.
  on(std::move(method), std::move(path), [response = std::move(response)](const FakeRequest&) { return response; });
}

void FakeCloud::on_prefix(std::string method, std::string prefix, FakeHandler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes.push_back({std::move(method), std::move(prefix), true, std::move(handler)});
}

// Returns a snapshot; requests that arrive later don't show up in it.
std::vector<FakeRequest> FakeCloud::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

void FakeCloud::clear_requests() {
  std::lock_guard lock(impl_->mutex);
  impl_->requests.clear();
}

}  // namespace noteloom::testing
