#include "platform/dev_bridge.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <list>
#include <mutex>
#include <thread>

#include "lib/ipc_json.h"
#include "lib/reply_text.h"
#include "lib/web_assets.h"
#include "platform/shell_services.h"

namespace noteloom::platform {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using TextChannel = asio::experimental::concurrent_channel<void(error_code, std::string)>;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

constexpr const char* kCookieName = "noteloom_bridge_token";
constexpr std::size_t kEventBacklog = 4096;
constexpr std::uint64_t kBodyLimit = 768ull * 1024 * 1024;  // an attachment chunk travels as JSON numbers

bool same_secret(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string query_value(std::string_view target, std::string_view name) {
  auto q = target.find('?');
  if (q == std::string_view::npos) return {};
  std::string_view query = target.substr(q + 1);
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    auto eq = pair.find('=');
    if (pair.substr(0, eq) == name && eq != std::string_view::npos) return percent_decode_lossy(pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    query = query.substr(amp + 1);
  }
  return {};
}

std::string cookie_value(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    auto semi = header.find(';');
    std::string_view pair = header.substr(0, semi);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    auto eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == name) return std::string(pair.substr(eq + 1));
    if (semi == std::string_view::npos) break;
    header = header.substr(semi + 1);
  }
  return {};
}

std::string_view path_of(std::string_view target) { return target.substr(0, target.find_first_of("?#")); }

Response text_response(const Request& req, http::status status, std::string_view content_type, std::string body) {
  Response res{status, req.version()};
  res.set(http::field::content_type, content_type);
  res.set(http::field::cache_control, "no-store");
  res.body() = std::move(body);
  return res;
}

std::string reply_body(const CommandReply& reply) { return reply_envelope_text(reply); }

}  // namespace

std::string random_bridge_token() {
  unsigned char bytes[24];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("the system random generator failed");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

class DevBridge::Impl {
 public:
  Impl(DevBridge& self, const AppContext& context, Dispatcher& dispatcher, MainLoop& main_loop, DevBridgeOptions options)
      : self_(self), context_(context), dispatcher_(dispatcher), main_loop_(main_loop), options_(std::move(options)) {
    if (options_.token.empty()) options_.token = random_bridge_token();
    register_shell_groups();
  }

  Result<std::uint16_t> start() {
    error_code ec;
    tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), options_.port);
    acceptor_.open(endpoint.protocol(), ec);
    if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_.bind(endpoint, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return fail("The bridge cannot listen on 127.0.0.1:" + std::to_string(options_.port) + ": " + ec.message() + ".");
    port_ = acceptor_.local_endpoint().port();
    asio::co_spawn(io_, accept_loop(), asio::detached);
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
    return port_;
  }

  void stop() {
    io_.stop();
    for (auto& t : threads_) {
      if (t.joinable()) t.join();
    }
    threads_.clear();
  }

  std::string address() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + options_.token;
  }

  void emit(std::string_view event, const Json& payload) {
    std::string frame = "event: " + std::string(event) + "\ndata: " +
                        payload.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n\n";
    std::lock_guard lock(streams_mutex_);
    for (auto& stream : streams_) stream->try_send(error_code{}, frame);  // a full stream drops the event
  }

  StateRegistry& state() { return state_; }

 private:
  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto [ec, socket] = co_await acceptor_.async_accept(asio::as_tuple(asio::use_awaitable));
      if (ec) {
        if (ec == asio::error::operation_aborted) co_return;
        continue;
      }
      asio::co_spawn(io_, session(std::move(socket)), asio::detached);
    }
  }

  bool host_is_loopback(const Request& req) const {
    const std::string host(req[http::field::host]);
    const std::string port = ":" + std::to_string(port_);
    return host == "127.0.0.1" + port || host == "localhost" + port;
  }

  bool origin_is_ours(const Request& req) const {
    auto origin = req[http::field::origin];
    if (origin.empty()) return true;  // not a browser's cross-site request
    const std::string port = ":" + std::to_string(port_);
    return origin == "http://127.0.0.1" + port || origin == "http://localhost" + port;
  }

  bool authorized(const Request& req) const {
    if (same_secret(query_value(req.target(), "token"), options_.token)) return true;
    auto auth = req[http::field::authorization];
    if (auth.substr(0, 7) == "Bearer " && same_secret(auth.substr(7), options_.token)) return true;
    return same_secret(cookie_value(req[http::field::cookie], kCookieName), options_.token);
  }

  asio::awaitable<void> session(tcp::socket socket) {
    beast::tcp_stream stream(std::move(socket));
    beast::flat_buffer buffer;
    for (;;) {
      http::request_parser<http::string_body> parser;
      parser.body_limit(kBodyLimit);
      stream.expires_after(std::chrono::minutes(5));
      auto [ec, n] = co_await http::async_read(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
      if (ec) co_return;
      Request req = parser.release();
      stream.expires_never();

      if (req.method() == http::verb::get && path_of(req.target()) == "/events" && host_is_loopback(req) && authorized(req)) {
        co_await serve_events(stream);
        co_return;
      }
      Response res = co_await handle(req);
      res.keep_alive(req.keep_alive());
      res.prepare_payload();
      auto [wec, written] = co_await http::async_write(stream, res, asio::as_tuple(asio::use_awaitable));
      if (wec || !req.keep_alive()) break;
    }
    error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  asio::awaitable<Response> handle(const Request& req) {
    if (!host_is_loopback(req)) {
      co_return text_response(req, http::status::forbidden, "text/plain", "The bridge answers only requests addressed to 127.0.0.1.");
    }
    const std::string_view path = path_of(req.target());
    const bool is_ipc = path.substr(0, 5) == "/ipc/";
    if (!authorized(req)) {
      if (is_ipc) {
        co_return text_response(req, http::status::unauthorized, "application/json",
                                Json{{"error", "This request needs the bridge's token."}}.dump());
      }
      co_return text_response(req, http::status::unauthorized, "text/plain", "This request needs the bridge's token.");
    }
    if (is_ipc) {
      if (req.method() != http::verb::post) {
        co_return text_response(req, http::status::method_not_allowed, "application/json",
                                Json{{"error", "Commands are sent with POST."}}.dump());
      }
      if (!origin_is_ours(req)) {
        co_return text_response(req, http::status::forbidden, "application/json",
                                Json{{"error", "Commands are accepted only from the bridge's own pages."}}.dump());
      }
      co_return text_response(req, http::status::ok, "application/json",
                              co_await run_command(percent_decode_lossy(path.substr(5)), req.body()));
    }
    if (req.method() != http::verb::get && req.method() != http::verb::head) {
      co_return text_response(req, http::status::method_not_allowed, "text/plain", "Only GET is served here.");
    }
    auto asset = serve_app_path(*context_.assets, path);
    if (!asset) co_return text_response(req, http::status::not_found, "text/plain", "Not found.");
    Response res = text_response(req, http::status::ok, asset->content_type,
                                 std::string(asset->body.begin(), asset->body.end()));
    if (!query_value(req.target(), "token").empty()) {
      res.set(http::field::set_cookie, std::string(kCookieName) + "=" + options_.token + "; Path=/; HttpOnly; SameSite=Strict");
    }
    co_return res;
  }

  asio::awaitable<std::string> run_command(std::string name, const std::string& body) {
    Json args = Json::object();
    if (!body.empty()) {
      auto parsed = parse_ipc_json(body);
      if (!parsed) co_return reply_body(fail(json_fault_text(parsed.error(), "The request body of " + name)));
      args = std::move(*parsed);
    }
    auto channel = std::make_shared<TextChannel>(io_, 1);
    auto reply = [channel](CommandReply result) { channel->try_send(error_code{}, reply_body(result)); };
    if (is_shell_operation(name)) {
      // The bridge's pages are its own, served like the window's: the application's origin.
      options_.services->call(name, unpack_byte_arrays(std::move(args)), ShellCaller{kMainWindowLabel, kMainWindowLabel, CallOrigin::app()},
                              self_, std::move(reply));
      auto [ec, text] = co_await channel->async_receive(asio::as_tuple(asio::use_awaitable));
      co_return text;
    }
    main_loop_.post([this, name, args = std::move(args), reply = std::move(reply)]() mutable {
      dispatcher_.dispatch(IpcRequest{name, std::move(args), CallerContext{kMainWindowLabel, &self_}, std::move(reply)});
    });
    auto [ec, text] = co_await channel->async_receive(asio::as_tuple(asio::use_awaitable));
    co_return text;
  }

  asio::awaitable<void> serve_events(beast::tcp_stream& stream) {
    auto channel = std::make_shared<TextChannel>(io_, kEventBacklog);
    std::list<std::shared_ptr<TextChannel>>::iterator registered;
    {
      std::lock_guard lock(streams_mutex_);
      registered = streams_.insert(streams_.end(), channel);
    }
    std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\nConnection: keep-alive\r\n\r\n"
        ": connected\n\n";
    auto [ec, n] = co_await asio::async_write(stream.socket(), asio::buffer(head), asio::as_tuple(asio::use_awaitable));
    while (!ec) {
      auto [rec, frame] = co_await channel->async_receive(asio::as_tuple(asio::use_awaitable));
      if (rec) break;
      std::tie(ec, n) = co_await asio::async_write(stream.socket(), asio::buffer(frame), asio::as_tuple(asio::use_awaitable));
    }
    std::lock_guard lock(streams_mutex_);
    streams_.erase(registered);
  }

  // The window and dialog operations as far as they mean anything without a window: closing and
  // dragging have nothing to act on; there is no native dialog to show.
  void register_shell_groups() {
    options_.services->register_group("window", [](ShellCall call, ShellReply reply) {
      if (call.operation == "close" || call.operation == "destroy" || call.operation == "start_dragging") {
        return reply(Json(nullptr));
      }
      reply(fail(operation_not_found_text(call.id)));
    });
    options_.services->register_group("dialog", [](ShellCall call, ShellReply reply) {
      if (call.operation == "open" || call.operation == "save") {
        return reply(fail("Native file dialogs are not available in the development bridge; pick files in the "
                          "NoteLoom window instead."));
      }
      reply(fail(operation_not_found_text(call.id)));
    });
  }

  DevBridge& self_;
  const AppContext& context_;
  Dispatcher& dispatcher_;
  MainLoop& main_loop_;
  DevBridgeOptions options_;
  StateRegistry state_;
  asio::io_context io_{2};
  tcp::acceptor acceptor_{io_};
  std::uint16_t port_ = 0;
  std::vector<std::thread> threads_;
  std::mutex streams_mutex_;
  std::list<std::shared_ptr<TextChannel>> streams_;
};

DevBridge::DevBridge(const AppContext& context, Dispatcher& dispatcher, MainLoop& main_loop, DevBridgeOptions options)
    : main_loop_(main_loop), impl_(std::make_unique<Impl>(*this, context, dispatcher, main_loop, std::move(options))) {}
DevBridge::~DevBridge() { impl_->stop(); }
Result<std::uint16_t> DevBridge::start() { return impl_->start(); }
void DevBridge::stop() { impl_->stop(); }
std::string DevBridge::address() const { return impl_->address(); }
void DevBridge::emit(std::string_view event, const Json& payload) { impl_->emit(event, payload); }
void DevBridge::request_exit(int status) { main_loop_.quit(status); }
void DevBridge::run_on_main(std::function<void()> task) { main_loop_.post(std::move(task)); }
StateRegistry& DevBridge::state() { return impl_->state(); }

}  // namespace noteloom::platform
