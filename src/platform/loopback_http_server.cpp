#include "platform/loopback_http_server.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <cctype>
#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <tuple>

namespace noteloom::platform {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using Strand = asio::strand<asio::io_context::executor_type>;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;
constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);

namespace {

constexpr auto kLingerTime = std::chrono::seconds(2);
constexpr auto kAcceptRetryDelay = std::chrono::milliseconds(100);

// Whether the server runs. Anything that may outlive the io_context (exchanges, streams and sockets
// held by handlers) reaches it only through post_while_running(), under this mutex: a strand or an
// I/O object must never be touched, or destroyed, after its io_context is gone.
struct Life {
  std::mutex mutex;
  bool running = true;
};

// Runs `task(*target)` on `target`'s strand when the server runs and `target` still exists.
template <typename T>
bool post_while_running(Life& life, const std::weak_ptr<T>& target, std::function<void(T&)> task) {
  std::lock_guard lock(life.mutex);
  if (!life.running) return false;
  std::shared_ptr<T> held = target.lock();  // released before the mutex
  if (!held) return false;
  asio::post(held->strand, [held, task = std::move(task)] { task(*held); });
  return true;
}

// Items for a coroutine on a strand: put() and take() on that strand only.
template <typename T>
class Mailbox {
 public:
  explicit Mailbox(const Strand& strand) : wake_(strand) {}

  void put(T item) {
    items_.push_back(std::move(item));
    wake_.cancel();
  }
  void end() {
    ended_ = true;
    wake_.cancel();
  }
  // The next item; nothing once ended and empty.
  asio::awaitable<std::optional<T>> take() {
    while (items_.empty() && !ended_) {
      wake_.expires_at(asio::steady_timer::time_point::max());
      co_await wake_.async_wait(kNoThrow);
    }
    if (items_.empty()) co_return std::nullopt;
    T item = std::move(items_.front());
    items_.pop_front();
    co_return item;
  }

 private:
  std::deque<T> items_;
  asio::steady_timer wake_;
  bool ended_ = false;
};

// "16 KiB", "64 MiB": a limit as the refusals name it.
std::string size_text(std::uint64_t bytes) {
  if (bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " MiB";
  if (bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KiB";
  return std::to_string(bytes) + " bytes";
}

Response text_response(unsigned version, http::status status, std::string body) {
  Response res{status, version};
  res.set(http::field::content_type, "text/plain");
  res.set(http::field::cache_control, "no-store");
  res.body() = std::move(body);
  return res;
}

Response to_beast(LoopbackResponse& answer, unsigned version) {
  Response res;
  res.version(version);
  res.result(static_cast<unsigned>(answer.status));
  for (const auto& [name, value] : answer.headers) res.insert(name, value);
  res.body() = std::move(answer.body);
  return res;
}

LoopbackRequest to_request(const Request& message) {
  LoopbackRequest request;
  request.method = std::string(message.method_string());
  request.target = std::string(message.target());
  request.version = message.version();
  for (const auto& field : message)
    request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  request.websocket_upgrade = websocket::is_upgrade(message);
  return request;
}

// The stream of a request answered with open_stream().
struct StreamCore {
  explicit StreamCore(const Strand& s) : strand(s), frames(s) {}
  Strand strand;
  Mailbox<std::string> frames;
};

class StreamHandle final : public LoopbackStream {
 public:
  StreamHandle(std::shared_ptr<Life> life, std::weak_ptr<StreamCore> core, std::size_t backlog)
      : life_(std::move(life)), core_(std::move(core)), backlog_(backlog) {}

  bool send(std::string bytes) override {
    if (!open_ || queued_.load() >= backlog_) return false;
    ++queued_;
    if (post_while_running<StreamCore>(*life_, core_,
                                       [bytes = std::move(bytes)](StreamCore& c) { c.frames.put(bytes); })) {
      return true;
    }
    --queued_;
    return false;
  }
  bool open() const override {
    if (!open_) return false;
    std::lock_guard lock(life_->mutex);
    return life_->running;
  }

  void written() { --queued_; }
  void ended() { open_ = false; }

 private:
  std::shared_ptr<Life> life_;
  std::weak_ptr<StreamCore> core_;
  const std::size_t backlog_;
  std::atomic<std::size_t> queued_{0};
  std::atomic<bool> open_{true};
};

}  // namespace

// ---- Connections ----

namespace {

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
    if (!victim) return;  // its session is being destroyed along with the server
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

// The ways a handler answers, as the session receives them.
struct Reply {
  enum class Kind { kResponse, kRaw, kClose, kStream, kWebSocket } kind = Kind::kClose;
  LoopbackResponse response;
  std::function<void()> written;
  std::string bytes;  // raw bytes, or a stream's head
  LoopbackAfter after = LoopbackAfter::kClose;
  std::shared_ptr<StreamCore> stream;
  std::shared_ptr<StreamHandle> stream_handle;
  std::string subprotocol;
  LoopbackWebSocketHandlers websocket;
};

// A request being answered: where its reply goes.
struct ExchangeCore {
  explicit ExchangeCore(const Strand& s) : strand(s), replies(s) {}
  Strand strand;
  Mailbox<Reply> replies;
};

// An accepted WebSocket: read and written on its connection's strand.
struct SocketCore {
  SocketCore(std::shared_ptr<Connection> c, const Strand& s)
      : connection(std::move(c)), strand(s), ws(connection->stream), outbox(s) {}
  std::shared_ptr<Connection> connection;
  Strand strand;
  websocket::stream<beast::tcp_stream&> ws;
  Mailbox<std::string> outbox;
};

class SocketHandle final : public LoopbackWebSocket {
 public:
  SocketHandle(std::shared_ptr<Life> life, std::weak_ptr<SocketCore> core)
      : life_(std::move(life)), core_(std::move(core)) {}
  void send_text(std::string frame) override {
    post_while_running<SocketCore>(*life_, core_,
                                   [frame = std::move(frame)](SocketCore& c) { c.outbox.put(frame); });
  }
  void close() override {
    post_while_running<SocketCore>(*life_, core_,
                                   [](SocketCore& c) { beast::get_lowest_layer(c.ws).close(); });
  }

 private:
  std::shared_ptr<Life> life_;
  std::weak_ptr<SocketCore> core_;
};

}  // namespace

namespace detail {

struct Exchange {
  Exchange(std::shared_ptr<Life> l, std::weak_ptr<ExchangeCore> c) : life(std::move(l)), core(std::move(c)) {}

  void reply(Reply answer) {
    if (answered.exchange(true)) return;
    post_while_running<ExchangeCore>(*life, core, [answer = std::move(answer)](ExchangeCore& c) mutable {
      c.replies.put(std::move(answer));
    });
  }

  std::shared_ptr<Life> life;
  std::weak_ptr<ExchangeCore> core;
  std::atomic<bool> answered{false};
};

}  // namespace detail

void LoopbackExchange::respond(LoopbackResponse response, std::function<void()> written) const {
  Reply reply;
  reply.kind = Reply::Kind::kResponse;
  reply.response = std::move(response);
  reply.written = std::move(written);
  state_->reply(std::move(reply));
}

void LoopbackExchange::send_raw(std::string bytes, LoopbackAfter after) const {
  Reply reply;
  reply.kind = Reply::Kind::kRaw;
  reply.bytes = std::move(bytes);
  reply.after = after;
  state_->reply(std::move(reply));
}

void LoopbackExchange::close() const { state_->reply(Reply{}); }

std::shared_ptr<LoopbackStream> LoopbackExchange::open_stream(std::string head, std::size_t backlog) const {
  std::shared_ptr<StreamCore> core;
  {
    std::lock_guard lock(state_->life->mutex);
    if (auto exchange = state_->core.lock(); exchange && state_->life->running) {
      core = std::make_shared<StreamCore>(exchange->strand);
    }
  }
  auto handle = std::make_shared<StreamHandle>(state_->life, core, backlog);
  if (!core) {
    handle->ended();
    return handle;
  }
  Reply reply;
  reply.kind = Reply::Kind::kStream;
  reply.bytes = std::move(head);
  reply.stream = std::move(core);  // owned by the session from here on
  reply.stream_handle = handle;
  state_->reply(std::move(reply));
  return handle;
}

void LoopbackExchange::accept_websocket(std::string subprotocol, LoopbackWebSocketHandlers handlers) const {
  Reply reply;
  reply.kind = Reply::Kind::kWebSocket;
  reply.subprotocol = std::move(subprotocol);
  reply.websocket = std::move(handlers);
  state_->reply(std::move(reply));
}

void LoopbackExchange::after(std::chrono::milliseconds delay, std::function<void()> task) const {
  post_while_running<ExchangeCore>(*state_->life, state_->core,
                                   [delay, task = std::move(task)](ExchangeCore& c) {
                                     auto timer = std::make_shared<asio::steady_timer>(c.strand, delay);
                                     timer->async_wait([timer, task](error_code ec) {
                                       if (!ec) task();
                                     });
                                   });
}

std::string_view LoopbackRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (beast::iequals(key, name)) return value;
  }
  return {};
}

std::string_view http_reason(int status) {
  const auto reason = http::obsolete_reason(static_cast<http::status>(status));
  return {reason.data(), reason.size()};
}

std::optional<LoopbackResponse> LoopbackHandler::judge(const LoopbackRequest&) { return std::nullopt; }
std::optional<LoopbackResponse> LoopbackHandler::body_too_large(const LoopbackRequest&) {
  return std::nullopt;
}

// ---- The server ----

class LoopbackHttpServer::Impl {
 public:
  Impl(LoopbackOptions options, LoopbackHandler& handler)
      : options_(std::move(options)), handler_(handler), connections_(options_.connections) {}

  Result<std::uint16_t> start() {
    running_ = std::make_unique<Running>(options_.threads);
    error_code ec;
    tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), options_.port);
    tcp::acceptor& acceptor = running_->acceptor;
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
      running_.reset();
      std::string who = options_.name;
      if (!who.empty()) who[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(who[0])));
      return fail(who + " cannot listen on 127.0.0.1:" + std::to_string(options_.port) + ": " + ec.message() +
                  ".");
    }
    port_ = acceptor.local_endpoint().port();
    asio::co_spawn(running_->io, accept_loop(), asio::detached);
    for (std::size_t i = 0; i < std::max<std::size_t>(1, options_.threads); ++i) {
      threads_.emplace_back([this] { running_->io.run(); });
    }
    return port_;
  }

  void stop() {
    {
      std::lock_guard lock(life_->mutex);
      life_->running = false;
    }
    if (!running_) return;
    running_->io.stop();
    for (auto& t : threads_) {
      if (t.joinable()) t.join();
    }
    threads_.clear();
    running_.reset();  // closes the port and every connection
  }

  std::uint16_t port() const { return port_; }

 private:
  struct Running {
    explicit Running(std::size_t threads) : io(static_cast<int>(threads)) {}
    asio::io_context io;
    tcp::acceptor acceptor{io};  // destroyed before its io_context
  };

  asio::awaitable<void> accept_loop() {
    asio::steady_timer pause(running_->io);
    for (;;) {
      auto [ec, socket] = co_await running_->acceptor.async_accept(asio::make_strand(running_->io), kNoThrow);
      if (ec == asio::error::operation_aborted) co_return;
      if (ec == asio::error::connection_aborted) continue;  // the client left while queued
      if (ec) {
        // Out of descriptors or memory: accepting again at once would spin. Connections that close
        // meanwhile make room.
        pause.expires_after(kAcceptRetryDelay);
        co_await pause.async_wait(kNoThrow);
        continue;
      }
      // A reply in parts goes out as the head and then the body: with Nagle's algorithm the body
      // would wait for the client's delayed acknowledgement of the head, about 40 ms a reply.
      error_code no_delay;
      socket.set_option(tcp::no_delay(true), no_delay);
      auto connection = std::make_shared<Connection>(std::move(socket));
      if (!connections_.admit(connection)) continue;  // every connection is busy: this one closes now
      asio::co_spawn(connection->stream.get_executor(), session(connection), asio::detached);
    }
  }

  // The strand the connection was accepted on.
  static Strand strand_of(const std::shared_ptr<Connection>& connection) {
    return *connection->stream.get_executor().target<Strand>();
  }

  // The answer to a head over the limit: 414 when its request line did not end within the limit,
  // 431 when the header fields did not. The parser keeps the request line once it has parsed it;
  // otherwise the line is still at the start of `unparsed`.
  Response oversize_head_response(const Request& partial, const beast::flat_buffer& unparsed) const {
    const auto data = unparsed.cdata();
    const std::string_view text(static_cast<const char*>(data.data()),
                                std::min<std::size_t>(data.size(), options_.head_limit));
    const std::string limit = size_text(options_.head_limit);
    if (partial.target().empty() && text.find("\r\n") == std::string_view::npos) {
      return text_response(
          11, http::status::uri_too_long,
          "The request address is longer than the " + limit + " " + options_.name + " accepts.");
    }
    return text_response(
        11, http::status::request_header_fields_too_large,
        "The request header fields are larger than the " + limit + " " + options_.name + " accepts.");
  }

  Response too_large(const LoopbackRequest& head) {
    if (auto own = handler_.body_too_large(head)) return to_beast(*own, head.version);
    return text_response(head.version, http::status::payload_too_large,
                         "The request body is larger than the " + size_text(options_.body_limit) + " " +
                             options_.name + " accepts.");
  }

  // One connection: requests one after another, each head read and judged before its body.
  asio::awaitable<void> session(std::shared_ptr<Connection> connection) {
    ConnectionSlot slot(connections_, connection);
    beast::tcp_stream& stream = connection->stream;
    const Strand strand = strand_of(connection);
    beast::flat_buffer buffer;
    for (;;) {
      connections_.wait(connection);
      http::request_parser<http::string_body> parser;
      parser.header_limit(options_.head_limit);
      parser.body_limit(boost::none);  // judged after the handler has seen the head
      stream.expires_after(options_.head_timeout);
      auto [ec, n] = co_await http::async_read_header(stream, buffer, parser, kNoThrow);
      if (!connections_.work(*connection)) co_return;

      std::optional<Response> res;
      std::vector<std::string> body_parts;  // written after res's body
      std::function<void()> written;
      bool keep_alive = false;  // a body left unread ends the connection
      if (ec == http::error::header_limit) {
        res = oversize_head_response(parser.get(), buffer);
      } else if (ec) {
        co_return;  // closed, timed out, given up, or not HTTP
      } else if (auto refusal = judge(parser)) {
        res = std::move(refusal);
        keep_alive = parser.is_done() && parser.get().keep_alive() && res->keep_alive();
      } else {
        auto body_read = co_await read_body(stream, buffer, parser);
        if (!body_read) co_return;
        if (*body_read == BodyRead::kTooLarge) {
          res = too_large(to_request(parser.get()));
        } else {
          stream.expires_never();  // the handler takes the time it takes
          Request req = parser.release();
          LoopbackRequest request = to_request(req);
          request.body = std::move(req.body());
          auto core = std::make_shared<ExchangeCore>(strand);
          handler_.serve(std::move(request),
                         LoopbackExchange(std::make_shared<detail::Exchange>(life_, core)));
          std::optional<Reply> reply = co_await core->replies.take();
          switch (reply->kind) {
            case Reply::Kind::kResponse:
              body_parts = std::move(reply->response.body_parts);
              res = to_beast(reply->response, req.version());
              keep_alive = req.keep_alive() && !reply->response.close;
              written = std::move(reply->written);
              break;
            case Reply::Kind::kRaw: {
              stream.expires_after(options_.transfer_timeout);
              auto [wec, w] = co_await asio::async_write(stream, asio::buffer(reply->bytes), kNoThrow);
              if (wec) co_return;
              if (reply->after == LoopbackAfter::kKeepAlive) continue;
              if (reply->after == LoopbackAfter::kHold) {
                co_await hold(stream);
              } else {
                co_await linger(connection, buffer);
              }
              co_return;
            }
            case Reply::Kind::kClose:
              co_await linger(connection, buffer);
              co_return;
            case Reply::Kind::kStream:
              co_await serve_stream(stream, *reply);
              co_return;
            case Reply::Kind::kWebSocket:
              co_await serve_websocket(connection, strand, req, *reply);
              co_return;
          }
        }
      }
      res->keep_alive(keep_alive);
      res->prepare_payload();
      stream.expires_after(options_.transfer_timeout);
      error_code wec;
      if (body_parts.empty()) {
        std::tie(wec, std::ignore) = co_await http::async_write(stream, *res, kNoThrow);
      } else {
        wec = co_await write_in_parts(stream, *res, body_parts);
      }
      if (written) written();
      if (wec) co_return;
      if (!keep_alive) {
        co_await linger(connection, buffer);
        co_return;
      }
    }
  }

  // Writes `res` with `parts` after its body: the head, then the body and the parts as they are,
  // gathered into as few writes as the system takes.
  static asio::awaitable<error_code> write_in_parts(beast::tcp_stream& stream, Response& res,
                                                    const std::vector<std::string>& parts) {
    std::uint64_t size = res.body().size();
    for (const std::string& part : parts) size += part.size();
    res.content_length(size);
    http::response_serializer<http::string_body> head(res);
    auto [ec, n] = co_await http::async_write_header(stream, head, kNoThrow);
    if (ec) co_return ec;
    std::vector<asio::const_buffer> body;
    body.reserve(parts.size() + 1);
    body.push_back(asio::buffer(res.body()));
    for (const std::string& part : parts) body.push_back(asio::buffer(part));
    std::tie(ec, n) = co_await asio::async_write(stream, body, kNoThrow);
    co_return ec;
  }

  // The handler's refusal of a head, or the refusal of a declared body over the limit.
  std::optional<Response> judge(const http::request_parser<http::string_body>& parser) {
    const LoopbackRequest head = to_request(parser.get());
    if (auto refusal = handler_.judge(head)) {
      Response res = to_beast(*refusal, head.version);
      res.keep_alive(!refusal->close);
      return res;
    }
    const auto declared = parser.content_length();
    if (declared && *declared > options_.body_limit) return too_large(head);
    return std::nullopt;
  }

  enum class BodyRead { kRead, kTooLarge };

  // Reads the body of a request whose head passed; nothing when the connection failed.
  asio::awaitable<std::optional<BodyRead>> read_body(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                                                     http::request_parser<http::string_body>& parser) {
    if (parser.is_done()) co_return BodyRead::kRead;
    if (beast::iequals(parser.get()[http::field::expect], "100-continue")) {
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      stream.expires_after(options_.transfer_timeout);
      auto [ec, n] = co_await asio::async_write(stream, asio::buffer(kContinue), kNoThrow);
      if (ec) co_return std::nullopt;
    }
    parser.body_limit(options_.body_limit);  // a chunked body declares no length
    buffer.reserve(64 * 1024);               // reads as large as the buffer's room: not a head's few KiB
    stream.expires_after(options_.transfer_timeout);
    auto [ec, n] = co_await http::async_read(stream, buffer, parser, kNoThrow);
    if (ec == http::error::body_limit) co_return BodyRead::kTooLarge;
    if (ec) co_return std::nullopt;
    co_return BodyRead::kRead;
  }

  // Ends a connection after its last answer. Closing while the client still sends (a refused body,
  // say) would reset the connection, and the client could lose the answer before reading it; so
  // the server stops sending and drops what still comes, for a little while.
  asio::awaitable<void> linger(const std::shared_ptr<Connection>& connection, beast::flat_buffer& buffer) {
    beast::tcp_stream& stream = connection->stream;
    error_code ec;
    stream.socket().shutdown(tcp::socket::shutdown_send, ec);
    connections_.wait(connection);  // nothing left to answer: it may give way
    stream.expires_after(kLingerTime);
    while (!ec) {
      buffer.clear();
      std::size_t dropped = 0;
      std::tie(ec, dropped) = co_await stream.async_read_some(buffer.prepare(16 * 1024), kNoThrow);
    }
  }

  // Keeps a connection open, sending nothing, until the client leaves.
  static asio::awaitable<void> hold(beast::tcp_stream& stream) {
    stream.expires_never();
    std::array<char, 4096> scratch;
    for (;;) {
      auto [ec, n] = co_await stream.async_read_some(asio::buffer(scratch), kNoThrow);
      if (ec) co_return;
    }
  }

  static asio::awaitable<void> serve_stream(beast::tcp_stream& stream, Reply& reply) {
    stream.expires_never();
    StreamHandle& handle = *reply.stream_handle;
    auto [ec, n] = co_await asio::async_write(stream, asio::buffer(reply.bytes), kNoThrow);
    while (!ec) {
      std::optional<std::string> frame = co_await reply.stream->frames.take();
      if (!frame) break;
      std::tie(ec, n) = co_await asio::async_write(stream, asio::buffer(*frame), kNoThrow);
      handle.written();
    }
    handle.ended();
  }

  asio::awaitable<void> serve_websocket(std::shared_ptr<Connection> connection, const Strand& strand,
                                        const Request& upgrade, Reply& reply) {
    connection->stream.expires_never();
    auto core = std::make_shared<SocketCore>(connection, strand);
    core->ws.set_option(
        websocket::stream_base::decorator([protocol = reply.subprotocol](websocket::response_type& response) {
          response.set(http::field::sec_websocket_protocol, protocol);
        }));
    auto [accept_ec] = co_await core->ws.async_accept(upgrade, kNoThrow);
    if (accept_ec) co_return;

    const LoopbackWebSocketHandlers handlers = std::move(reply.websocket);
    if (handlers.opened) handlers.opened(std::make_shared<SocketHandle>(life_, core));
    asio::co_spawn(strand, write_websocket(core), asio::detached);
    beast::flat_buffer frames;
    for (;;) {
      auto [ec, size] = co_await core->ws.async_read(frames, kNoThrow);
      if (ec) break;
      if (core->ws.got_text() && handlers.text) handlers.text(beast::buffers_to_string(frames.data()));
      frames.consume(frames.size());
    }
    core->outbox.end();
    if (handlers.closed) handlers.closed();
  }

  static asio::awaitable<void> write_websocket(std::shared_ptr<SocketCore> core) {
    for (;;) {
      std::optional<std::string> frame = co_await core->outbox.take();
      if (!frame) co_return;
      core->ws.text(true);
      auto [ec, written] = co_await core->ws.async_write(asio::buffer(*frame), kNoThrow);
      if (ec) co_return;
    }
  }

  LoopbackOptions options_;
  LoopbackHandler& handler_;
  std::shared_ptr<Life> life_ = std::make_shared<Life>();
  ConnectionTable connections_;  // outlives the io_context, whose sessions release into it
  std::unique_ptr<Running> running_;
  std::uint16_t port_ = 0;
  std::vector<std::thread> threads_;
};

LoopbackHttpServer::LoopbackHttpServer(LoopbackOptions options, LoopbackHandler& handler)
    : impl_(std::make_unique<Impl>(std::move(options), handler)) {}
LoopbackHttpServer::~LoopbackHttpServer() { impl_->stop(); }
Result<std::uint16_t> LoopbackHttpServer::start() { return impl_->start(); }
void LoopbackHttpServer::stop() { impl_->stop(); }
std::uint16_t LoopbackHttpServer::port() const { return impl_->port(); }

}  // namespace noteloom::platform
