#include "platform/dev_bridge.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <algorithm>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

#include "lib/ipc_json.h"
#include "lib/reply_text.h"
#include "lib/sha256_hex.h"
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
// The largest legitimate body is an attachment chunk: 1 MiB of bytes as a JSON array of numbers,
// about 4 MiB of text; the limit leaves ample room.
constexpr std::uint64_t kBodyLimit = 64ull * 1024 * 1024;
constexpr std::uint32_t kHeadLimit = 16 * 1024;
// Well below the usual 1,024 descriptors, so the process keeps descriptors for its own files.
constexpr std::size_t kConnectionLimit = 256;
// For reading an accepted body and for writing an answer; loopback moves 64 MiB in well under this.
constexpr auto kTransferTimeout = std::chrono::seconds(60);
constexpr auto kLingerTime = std::chrono::seconds(2);
constexpr auto kAcceptRetryDelay = std::chrono::milliseconds(100);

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

Response text_response(unsigned version, http::status status, std::string_view content_type, std::string body) {
  Response res{status, version};
  res.set(http::field::content_type, content_type);
  res.set(http::field::cache_control, "no-store");
  res.body() = std::move(body);
  return res;
}

// A refusal: `{"error": text}` for a command, the bare sentence for anything else.
Response refusal(unsigned version, bool is_ipc, http::status status, const std::string& text) {
  if (is_ipc) return text_response(version, status, "application/json", Json{{"error", text}}.dump());
  return text_response(version, status, "text/plain", text);
}

// The answer to a head over kHeadLimit: 414 when its request line did not end within the limit,
// 431 when the header fields did not. The parser keeps the request line once it has parsed it;
// otherwise the line is still at the start of `unparsed`.
Response oversize_head_response(const Request& partial, const beast::flat_buffer& unparsed) {
  const auto data = unparsed.cdata();
  const std::string_view text(static_cast<const char*>(data.data()), std::min<std::size_t>(data.size(), kHeadLimit));
  if (partial.target().empty() && text.find("\r\n") == std::string_view::npos) {
    return text_response(11, http::status::uri_too_long, "text/plain",
                         "The request address is longer than the 16 KiB the bridge accepts.");
  }
  return text_response(11, http::status::request_header_fields_too_large, "text/plain",
                       "The request header fields are larger than the 16 KiB the bridge accepts.");
}

std::string body_too_large_text() { return "The request body is larger than the 64 MiB the bridge accepts."; }

std::string reply_body(const CommandReply& reply) { return reply_envelope_text(reply); }

// One accepted connection. Its stream is used only on its own strand.
struct Connection {
  explicit Connection(tcp::socket socket) : stream(std::move(socket)) {}

  beast::tcp_stream stream;
  // Guarded by the mutex of the ConnectionTable.
  bool counted = true;  // false once released or given up
  std::optional<std::list<std::weak_ptr<Connection>>::iterator> waiting;
};

// The open connections, at most `limit` of them. When the table is full, the connection that has
// waited longest for a request head gives way to the new one: a client that sends its request
// promptly is answered even while others hold connections open and send nothing. Thread-safe.
class ConnectionTable {
 public:
  explicit ConnectionTable(std::size_t limit) : limit_(limit) {}

  // Counts in a new connection, waiting for its first head. False, counting nothing, when the table
  // is full and every connection is busy.
  bool admit(const std::shared_ptr<Connection>& connection) {
    std::lock_guard lock(mutex_);
    if (open_ >= limit_) {
      if (waiting_.empty()) return false;
      give_up_oldest();
    }
    ++open_;
    connection->waiting = waiting_.insert(waiting_.end(), connection);
    return true;
  }

  // `connection` waits for a head, or for nothing more: the newest of the connections that may give
  // way.
  void wait(const std::shared_ptr<Connection>& connection) {
    std::lock_guard lock(mutex_);
    if (!connection->counted || connection->waiting) return;
    connection->waiting = waiting_.insert(waiting_.end(), connection);
  }

  // `connection` has work to finish and keeps its place. False when it was given up meanwhile.
  bool work(Connection& connection) {
    std::lock_guard lock(mutex_);
    unlist(connection);
    return connection.counted;
  }

  // `connection` has ended.
  void release(Connection& connection) {
    std::lock_guard lock(mutex_);
    unlist(connection);
    if (connection.counted) {
      connection.counted = false;
      --open_;
    }
  }

 private:
  // REQUIRES: the mutex is held and waiting_ is not empty.
  void give_up_oldest() {
    std::shared_ptr<Connection> victim = waiting_.front().lock();
    waiting_.pop_front();
    if (!victim) return;  // its session is being destroyed along with the bridge
    victim->waiting.reset();
    victim->counted = false;
    --open_;
    // Its coroutine may be running on another thread: close it on its own strand.
    asio::post(victim->stream.get_executor(), [victim] { victim->stream.close(); });
  }

  void unlist(Connection& connection) {
    if (!connection.waiting) return;
    waiting_.erase(*connection.waiting);
    connection.waiting.reset();
  }

  std::mutex mutex_;
  const std::size_t limit_;
  std::size_t open_ = 0;
  // Oldest first. Not owning: a connection must never outlive the io_context of its socket.
  std::list<std::weak_ptr<Connection>> waiting_;
};

// Releases a connection from its table when its session ends, however it ends.
class ConnectionSlot {
 public:
  ConnectionSlot(ConnectionTable& table, std::shared_ptr<Connection> connection)
      : table_(table), connection_(std::move(connection)) {}
  ~ConnectionSlot() { table_.release(*connection_); }
  ConnectionSlot(const ConnectionSlot&) = delete;
  ConnectionSlot& operator=(const ConnectionSlot&) = delete;

 private:
  ConnectionTable& table_;
  std::shared_ptr<Connection> connection_;
};

}  // namespace

std::string random_bridge_token() {
  unsigned char bytes[24];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("the system random generator failed");
  return lower_hex(bytes);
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
    asio::steady_timer pause(io_);
    for (;;) {
      auto [ec, socket] = co_await acceptor_.async_accept(asio::make_strand(io_), asio::as_tuple(asio::use_awaitable));
      if (ec == asio::error::operation_aborted) co_return;
      if (ec == asio::error::connection_aborted) continue;  // the client left while queued
      if (ec) {
        // Out of descriptors or memory: accepting again at once would spin. Connections that close
        // meanwhile make room.
        pause.expires_after(kAcceptRetryDelay);
        co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
        continue;
      }
      auto connection = std::make_shared<Connection>(std::move(socket));
      if (!connections_.admit(connection)) continue;  // every connection is busy: this one closes now
      asio::co_spawn(connection->stream.get_executor(), session(connection), asio::detached);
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

  // One connection: requests one after another, each head read and judged before its body.
  asio::awaitable<void> session(std::shared_ptr<Connection> connection) {
    ConnectionSlot slot(connections_, connection);
    beast::tcp_stream& stream = connection->stream;
    beast::flat_buffer buffer;
    for (;;) {
      connections_.wait(connection);
      http::request_parser<http::string_body> parser;
      parser.header_limit(kHeadLimit);
      parser.body_limit(boost::none);  // refuse() judges the declared length after the token
      stream.expires_after(options_.head_timeout);
      auto [ec, n] = co_await http::async_read_header(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
      if (!connections_.work(*connection)) co_return;

      std::optional<Response> res;
      bool keep_alive = false;  // a body left unread ends the connection
      if (ec == http::error::header_limit) {
        res = oversize_head_response(parser.get(), buffer);
      } else if (ec) {
        co_return;  // closed, timed out, given up, or not HTTP
      } else if ((res = refuse(parser.get(), parser.content_length()))) {
        keep_alive = parser.is_done() && parser.get().keep_alive();
      } else if (parser.get().method() == http::verb::get && path_of(parser.get().target()) == "/events") {
        stream.expires_never();
        co_await serve_events(stream);
        co_return;
      } else {
        res = co_await read_and_answer(stream, buffer, parser);
        if (!res) co_return;
        keep_alive = res->keep_alive();
      }
      res->keep_alive(keep_alive);
      res->prepare_payload();
      stream.expires_after(kTransferTimeout);
      auto [wec, written] = co_await http::async_write(stream, *res, asio::as_tuple(asio::use_awaitable));
      if (wec) co_return;
      if (!keep_alive) {
        co_await linger(connection, buffer);
        co_return;
      }
    }
  }

  // Reads the body of a request whose head passed refuse() and answers it; the answer keeps the
  // connection alive as the request asks, unless the body was too large to read. Nothing when the
  // connection failed.
  asio::awaitable<std::optional<Response>> read_and_answer(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                                                           http::request_parser<http::string_body>& parser) {
    if (!parser.is_done()) {
      if (beast::iequals(parser.get()[http::field::expect], "100-continue")) {
        static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        stream.expires_after(kTransferTimeout);
        auto [ec, n] = co_await asio::async_write(stream, asio::buffer(kContinue), asio::as_tuple(asio::use_awaitable));
        if (ec) co_return std::nullopt;
      }
      parser.body_limit(kBodyLimit);  // a chunked body declares no length
      buffer.reserve(64 * 1024);       // reads as large as the buffer's room: not a head's few KiB
      stream.expires_after(kTransferTimeout);
      auto [ec, n] = co_await http::async_read(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
      if (ec == http::error::body_limit) {
        Response res = refusal(parser.get().version(), is_ipc_path(parser.get().target()),
                               http::status::payload_too_large, body_too_large_text());
        res.keep_alive(false);
        co_return res;
      }
      if (ec) co_return std::nullopt;
    }
    stream.expires_never();  // a command takes the time it takes
    Request req = parser.release();
    Response res = co_await answer(req);
    res.keep_alive(req.keep_alive());
    co_return res;
  }

  static bool is_ipc_path(std::string_view target) { return path_of(target).substr(0, 5) == "/ipc/"; }

  // The answer to a request that its head already rules out; nothing when its body may be read.
  std::optional<Response> refuse(const Request& head, boost::optional<std::uint64_t> content_length) const {
    const unsigned version = head.version();
    if (!host_is_loopback(head)) {
      return text_response(version, http::status::forbidden, "text/plain",
                           "The bridge answers only requests addressed to 127.0.0.1.");
    }
    const bool is_ipc = is_ipc_path(head.target());
    if (!authorized(head)) return refusal(version, is_ipc, http::status::unauthorized, "This request needs the bridge's token.");
    if (is_ipc) {
      if (head.method() != http::verb::post) {
        return refusal(version, true, http::status::method_not_allowed, "Commands are sent with POST.");
      }
      if (!origin_is_ours(head)) {
        return refusal(version, true, http::status::forbidden, "Commands are accepted only from the bridge's own pages.");
      }
    } else if (head.method() != http::verb::get && head.method() != http::verb::head) {
      return refusal(version, false, http::status::method_not_allowed, "Only GET is served here.");
    }
    if (content_length && *content_length > kBodyLimit) {
      return refusal(version, is_ipc, http::status::payload_too_large, body_too_large_text());
    }
    return std::nullopt;
  }

  // Ends a connection after its last answer. Closing while the client still sends (a refused body,
  // say) would reset the connection, and the client could lose the answer before reading it; so
  // the bridge stops sending and drops what still comes, for a little while.
  asio::awaitable<void> linger(const std::shared_ptr<Connection>& connection, beast::flat_buffer& buffer) {
    beast::tcp_stream& stream = connection->stream;
    error_code ec;
    stream.socket().shutdown(tcp::socket::shutdown_send, ec);
    connections_.wait(connection);  // nothing left to answer: it may give way
    stream.expires_after(kLingerTime);
    while (!ec) {
      buffer.clear();
      std::size_t dropped = 0;
      std::tie(ec, dropped) = co_await stream.async_read_some(buffer.prepare(16 * 1024), asio::as_tuple(asio::use_awaitable));
    }
  }

  // A request that passed every check of its head, with its body.
  asio::awaitable<Response> answer(const Request& req) {
    const std::string_view path = path_of(req.target());
    if (is_ipc_path(req.target())) {
      co_return text_response(req.version(), http::status::ok, "application/json",
                              co_await run_command(percent_decode_lossy(path.substr(5)), req.body()));
    }
    auto asset = serve_app_path(*context_.assets, path);
    if (!asset) co_return text_response(req.version(), http::status::not_found, "text/plain", "Not found.");
    Response res = text_response(req.version(), http::status::ok, asset->content_type,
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
  ConnectionTable connections_{kConnectionLimit};  // outlives io_, whose sessions release into it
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
