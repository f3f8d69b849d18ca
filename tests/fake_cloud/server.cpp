// FakeCloud's server: the platform's loopback HTTP server parses requests; responses are written
// by hand so that tests can send exactly the bytes a fault needs (a body shorter than its
// Content-Length, a stall mid-body, a connection closed without a reply). Handlers run on the
// server's one thread.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <mutex>
#include <stdexcept>

#include "fake_cloud/cloud_state.h"
#include "fake_cloud/photo_service.h"
#include "fake_cloud/upload_service.h"
#include "platform/loopback_http_server.h"

namespace noteloom::testing {
namespace {

using platform::LoopbackAfter;
using platform::LoopbackExchange;
using platform::LoopbackRequest;
constexpr std::string_view kLivePath = "/v1/vault/live";
constexpr std::string_view kControlPrefix = "/__fake/";
constexpr std::string_view kHopPrefix = "/__fake/hop/";
// Upload parts are recorded without their bytes: a test may send hundreds of MiB.
constexpr std::string_view kTransferPrefix = "/file-transfer/";
// The service takes what the client sends, however slowly: no time limit a test could run into.
constexpr auto kNoTimeLimit = std::chrono::hours(24);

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

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

FakeRequest fake_request(LoopbackRequest message) {
  FakeRequest request;
  request.method = std::move(message.method);
  request.target = std::move(message.target);
  const auto question = request.target.find('?');
  request.path = request.target.substr(0, question);
  request.query = question == std::string::npos ? "" : request.target.substr(question + 1);
  for (auto& [name, value] : message.headers) request.headers.emplace_back(lower(name), std::move(value));
  request.body = std::move(message.body);
  request.at = std::chrono::steady_clock::now();
  return request;
}

// `response` as it goes on the wire, faults included.
std::string wire_bytes(const FakeRequest& request, const FakeResponse& response) {
  std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " +
                     std::string(platform::http_reason(response.status)) + "\r\n";
  for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
  const bool no_body = request.method == "HEAD" || response.status == 204 || response.status == 304 ||
                       (response.status >= 100 && response.status < 200);
  switch (response.framing) {
    case FakeResponse::Framing::kContentLength:
      if (!has_header(response, "content-length") && response.status != 204 && response.status != 304) {
        head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
      }
      break;
    case FakeResponse::Framing::kChunked:
      head += "Transfer-Encoding: chunked\r\n";
      break;
    case FakeResponse::Framing::kClose:
      head += "Connection: close\r\n";
      break;
  }
  head += "\r\n";

  // The body bytes as they go on the wire (chunk framing included), as many of the plain body bytes
  // as a fault lets through.
  std::string_view body = no_body ? std::string_view() : std::string_view(response.body);
  const std::optional<std::size_t> limit = response.cut_after ? response.cut_after : response.stall_after;
  if (limit && *limit < body.size()) body = body.substr(0, *limit);
  if (response.framing != FakeResponse::Framing::kChunked || no_body) return head + std::string(body);
  const std::size_t step = std::max<std::size_t>(1, response.chunk_size);
  for (std::size_t at = 0; at < body.size(); at += step) {
    const auto piece = body.substr(at, step);
    char size_line[32];
    std::snprintf(size_line, sizeof size_line, "%zx\r\n", piece.size());
    head += size_line;
    head += piece;
    head += "\r\n";
  }
  if (!limit) head += "0\r\n\r\n";
  return head;
}

// What becomes of the connection once `response` is written.
LoopbackAfter after_writing(const FakeResponse& response) {
  if (response.stall_after) return LoopbackAfter::kHold;  // until the server stops or the client leaves
  if (response.cut_after || response.framing == FakeResponse::Framing::kClose) return LoopbackAfter::kClose;
  return LoopbackAfter::kKeepAlive;
}

void send(const LoopbackExchange& exchange, const FakeRequest& request, const FakeResponse& response) {
  if (response.close_without_reply) return exchange.close();
  exchange.send_raw(wire_bytes(request, response), after_writing(response));
}

// One open live-channel connection.
struct LiveConnection {
  std::shared_ptr<platform::LoopbackWebSocket> socket;
  std::string user_id;
};

}  // namespace

struct FakeCloud::Impl final : platform::LoopbackHandler {
  mutable std::mutex mutex;  // routes and requests
  std::vector<FakeRoute> routes;
  std::vector<FakeRequest> requests;

  CloudState state{
      [this](const std::string& user_id, const Json& frame) { announce(user_id, frame.dump()); }};
  std::mutex live_mutex;
  std::list<LiveConnection> live;
  std::atomic<std::size_t> live_count{0};
  LiveScripts live_scripts;
  UploadService uploads{state};
  PhotoService photos{state};

  platform::LoopbackHttpServer server;  // declared last: stopped before the rest goes

  explicit Impl(std::uint16_t port)
      : server(platform::LoopbackOptions{.port = port,
                                         .body_limit = 256ull * 1024 * 1024,
                                         .head_timeout = kNoTimeLimit,
                                         .transfer_timeout = kNoTimeLimit,
                                         .name = "the fake cloud"},
               *this) {}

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
    if (starts_with(request.path, kTransferPrefix)) std::string().swap(requests.back().body);
  }

  // Queues `frame` on every live connection of the account; callable from any thread.
  void announce(const std::string& user_id, const std::string& frame) {
    std::lock_guard lock(live_mutex);
    for (auto& connection : live) {
      if (connection.user_id == user_id) connection.socket->send_text(frame);
    }
  }

  void close_live() {
    std::lock_guard lock(live_mutex);
    for (auto& connection : live) connection.socket->close();
  }

  void serve(LoopbackRequest message, LoopbackExchange exchange) override {
    const bool upgrade = message.websocket_upgrade;
    FakeRequest request = fake_request(std::move(message));
    record(request);

    const Found route = find_route(request, false);
    if (route.builtin && request.path == kLivePath && upgrade) {
      auto admission = state.admit_live(request);
      if (auto* admitted = std::get_if<LiveAdmission>(&admission))
        return serve_live(exchange, request, std::move(*admitted));
      return send(exchange, request, std::get<FakeResponse>(admission));
    }

    FakeResponse response = answer(route.handler, request);
    if (response.deferred) {
      return response.deferred(
          [exchange, request](const FakeResponse& later) { send(exchange, request, later); });
    }
    if (response.delay.count() > 0) {
      const auto delay = response.delay;
      return exchange.after(delay, [exchange, request = std::move(request), response = std::move(response)] {
        send(exchange, request, response);
      });
    }
    send(exchange, request, response);
  }

  // Accepts the upgrade, greets with the feed's head, then records every text frame the client
  // sends until the connection ends; or answers as the next live script asks.
  void serve_live(const LoopbackExchange& exchange, const FakeRequest& upgrade, LiveAdmission admission) {
    const std::optional<FakeLiveScript> script = live_scripts.next();
    if (script && script->answer != FakeLiveScript::Answer::kAccept)
      return answer_live_by_hand(script->answer, upgrade, exchange);
    auto entry = std::make_shared<std::list<LiveConnection>::iterator>();
    platform::LoopbackWebSocketHandlers handlers;
    handlers.opened = [this, entry, frames = live_opening_frames(script, admission.head_seq),
                       admission](std::shared_ptr<platform::LoopbackWebSocket> socket) {
      for (const auto& frame : frames) socket->send_text(frame);
      std::lock_guard lock(live_mutex);
      *entry = live.insert(live.end(), LiveConnection{std::move(socket), admission.user_id});
      ++live_count;
    };
    handlers.text = [this](std::string text) {
      FakeRequest frame;
      frame.method = "WS";
      frame.target = frame.path = std::string(kLivePath);
      frame.body = std::move(text);
      frame.at = std::chrono::steady_clock::now();
      record(frame);
    };
    handlers.closed = [this, entry] {
      std::lock_guard lock(live_mutex);
      live.erase(*entry);
      --live_count;
    };
    exchange.accept_websocket("noteloom-live-v1", std::move(handlers));
  }

  // The built-in routes: the service's own, the live channel's plain GET, the control routes.
  void install_builtin_routes(FakeCloud& cloud) {
    auto builtin = state.routes();
    builtin.push_back(
        {"GET", std::string(kLivePath), false, true, [](const FakeRequest&) {
           return FakeResponse::json({{"error", "The live channel needs a WebSocket upgrade."}}, 426);
         }});
    for (auto& route : control_routes(cloud, state)) builtin.push_back(std::move(route));
    for (auto& route : uploads.routes()) builtin.push_back(std::move(route));
    for (auto& route : photos.routes()) builtin.push_back(std::move(route));
    std::lock_guard lock(mutex);
    routes = std::move(builtin);
  }
};

FakeCloud::FakeCloud(std::uint16_t port) : impl_(std::make_unique<Impl>(port)) {
  ::setenv("no_proxy", "127.0.0.1", 1);
  ::setenv("NO_PROXY", "127.0.0.1", 1);
  impl_->install_builtin_routes(*this);
  if (auto started = impl_->server.start(); !started) throw std::runtime_error(started.error());
}

FakeCloud::~FakeCloud() { impl_->server.stop(); }

std::uint16_t FakeCloud::port() const { return impl_->server.port(); }

std::string FakeCloud::base_url() const { return "http://127.0.0.1:" + std::to_string(port()); }

std::string FakeCloud::url(std::string_view path) const { return base_url() + std::string(path); }

void FakeCloud::on(std::string method, std::string path, FakeHandler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes.push_back({std::move(method), std::move(path), false, false, std::move(handler)});
}

void FakeCloud::on(std::string method, std::string path, FakeResponse response) {
  on(std::move(method), std::move(path),
     [response = std::move(response)](const FakeRequest&) { return response; });
}

void FakeCloud::on_prefix(std::string method, std::string prefix, FakeHandler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes.push_back({std::move(method), std::move(prefix), true, false, std::move(handler)});
}

FakeResponse FakeCloud::stateful(const FakeRequest& request) const {
  return impl_->answer(impl_->find_route(request, true).handler, request);
}

void FakeCloud::script_live(std::vector<FakeLiveScript> scripts) {
  impl_->live_scripts.replace(std::move(scripts));
}

std::string FakeCloud::add_account(FakeAccount account) {
  return impl_->state.add_account(std::move(account));
}

std::string FakeCloud::issue_device_token(std::string_view email, std::string device_id,
                                          std::string device_name) {
  return impl_->state.issue_device_token(email, std::move(device_id), std::move(device_name));
}

std::int64_t FakeCloud::add_page(std::string_view email, FakePage page,
                                 std::optional<std::string> device_id) {
  return impl_->state.add_page(email, std::move(page), std::move(device_id));
}

std::int64_t FakeCloud::add_file(std::string_view email, std::string path, std::string bytes,
                                 std::optional<std::string> mime_type) {
  return impl_->state.add_file(email, std::move(path), std::move(bytes), std::move(mime_type));
}

std::int64_t FakeCloud::push_change(std::string_view email, FakeChange change) {
  return impl_->state.push_change(email, std::move(change));
}

Json FakeCloud::vault(std::string_view email) const { return impl_->state.vault(email); }

std::optional<std::int64_t> FakeCloud::acked_seq(std::string_view device_id) const {
  return impl_->state.acked_seq(device_id);
}

std::size_t FakeCloud::live_connections() const { return impl_->live_count.load(); }

ProxyFamilies& FakeCloud::proxies() { return impl_->state.proxies(); }

PhotoService& FakeCloud::photos() { return impl_->photos; }

FakeDocuments& FakeCloud::documents() { return impl_->state.documents(); }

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
  impl_->live_scripts.replace({});
  impl_->uploads.reset();
  impl_->photos.reset();
  impl_->close_live();
}

}  // namespace noteloom::testing
