#include "platform/dev_bridge.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <iterator>
#include <list>
#include <mutex>

#include "lib/ipc_json.h"
#include "lib/reply_text.h"
#include "lib/sha256_hex.h"
#include "lib/url_query.h"
#include "lib/web_assets.h"
#include "platform/loopback_http_server.h"
#include "platform/shell_services.h"

namespace noteloom::platform {
namespace {

constexpr const char* kCookieName = "noteloom_bridge_token";
constexpr std::size_t kEventBacklog = 4096;
// The largest legitimate body is an attachment chunk: 1 MiB of bytes as a JSON array of numbers,
// about 4 MiB of text; the limit leaves ample room.
constexpr std::uint64_t kBodyLimit = 64ull * 1024 * 1024;
constexpr std::uint32_t kHeadLimit = 16 * 1024;
constexpr std::size_t kConnectionLimit = 256;
// For reading an accepted body and for writing an answer; loopback moves 64 MiB in well under this.
constexpr auto kTransferTimeout = std::chrono::seconds(60);

bool same_secret(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The decoded value of the first parameter named exactly `name` (as sent) that has a value; empty
// when there is none. The query runs to the end of the target, fragment and all.
std::string query_value(std::string_view target, std::string_view name) {
  for (auto& param : query_params(query_of(target), false)) {
    if (param.has_value && param.raw_key == name) return std::move(param.value);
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

bool is_ipc_path(std::string_view target) { return path_of(target).substr(0, 5) == "/ipc/"; }

LoopbackResponse text_response(int status, std::string_view content_type, std::string body) {
  return LoopbackResponse{
      status, {{"Content-Type", std::string(content_type)}, {"Cache-Control", "no-store"}}, std::move(body)};
}

// A refusal: `{"error": text}` for a command, the bare sentence for anything else.
LoopbackResponse refusal(bool is_ipc, int status, const std::string& text) {
  if (is_ipc) return text_response(status, "application/json", Json{{"error", text}}.dump());
  return text_response(status, "text/plain", text);
}

// A command's reply envelope as the answer's body, its parts written as they are.
LoopbackResponse envelope_response(TextParts wire) {
  LoopbackResponse res = text_response(200, "application/json", std::move(wire.front()));
  res.body_parts.assign(std::make_move_iterator(wire.begin() + 1), std::make_move_iterator(wire.end()));
  return res;
}

}  // namespace

std::string random_bridge_token() {
  unsigned char bytes[24];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("the system random generator failed");
  return lower_hex(bytes);
}

class DevBridge::Impl final : public LoopbackHandler {
 public:
  Impl(DevBridge& self, const AppContext& context, Dispatcher& dispatcher, MainLoop& main_loop,
       DevBridgeOptions options)
      : self_(self),
        context_(context),
        dispatcher_(dispatcher),
        main_loop_(main_loop),
        options_(std::move(options)) {
    if (options_.token.empty()) options_.token = random_bridge_token();
    register_shell_groups();
  }

  Result<std::uint16_t> start() { return server_.start(); }

  void stop() { server_.stop(); }

  std::string address() const {
    return "http://127.0.0.1:" + std::to_string(server_.port()) + "/?token=" + options_.token;
  }

  void emit(std::string_view event, const Json& payload) {
    std::string frame = "event: " + std::string(event) +
                        "\ndata: " + payload.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n\n";
    std::lock_guard lock(streams_mutex_);
    std::erase_if(streams_, [](const auto& stream) { return !stream->open(); });
    for (auto& stream : streams_) stream->send(frame);  // a full stream drops the event
  }

  StateRegistry& state() { return state_; }

  // The answer to a request that its head already rules out; nothing when its body may be read.
  std::optional<LoopbackResponse> judge(const LoopbackRequest& head) override {
    if (!host_is_loopback(head))
      return text_response(403, "text/plain", "The bridge answers only requests addressed to 127.0.0.1.");
    const bool is_ipc = is_ipc_path(head.target);
    if (!authorized(head)) return refusal(is_ipc, 401, "This request needs the bridge's token.");
    if (is_ipc) {
      if (head.method != "POST") return refusal(true, 405, "Commands are sent with POST.");
      if (!origin_is_ours(head))
        return refusal(true, 403, "Commands are accepted only from the bridge's own pages.");
    } else if (head.method != "GET" && head.method != "HEAD") {
      return refusal(false, 405, "Only GET is served here.");
    }
    return std::nullopt;
  }

  std::optional<LoopbackResponse> body_too_large(const LoopbackRequest& head) override {
    return refusal(is_ipc_path(head.target), 413,
                   "The request body is larger than the 64 MiB the bridge accepts.");
  }

  // A request that passed every check of its head, with its body.
  void serve(LoopbackRequest req, LoopbackExchange exchange) override {
    const std::string_view path = path_of(req.target);
    if (req.method == "GET" && path == "/events") {
      auto stream = exchange.open_stream(
          "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\nConnection: "
          "keep-alive\r\n\r\n"
          ": connected\n\n",
          kEventBacklog);
      std::lock_guard lock(streams_mutex_);
      streams_.push_back(std::move(stream));
      return;
    }
    if (is_ipc_path(req.target)) {
      return run_command(percent_decode_lossy(path.substr(5)), req.body, [exchange](TextParts wire) {
        exchange.respond(envelope_response(std::move(wire)));
      });
    }
    auto asset = serve_app_path(*context_.assets, path);
    if (!asset) return exchange.respond(text_response(404, "text/plain", "Not found."));
    LoopbackResponse res =
        text_response(200, asset->content_type, std::string(asset->body.begin(), asset->body.end()));
    if (!query_value(req.target, "token").empty()) {
      res.headers.emplace_back("Set-Cookie", std::string(kCookieName) + "=" + options_.token +
                                                 "; Path=/; HttpOnly; SameSite=Strict");
    }
    exchange.respond(std::move(res));
  }

 private:
  bool host_is_loopback(const LoopbackRequest& req) const {
    const std::string_view host = req.header("Host");
    const std::string port = ":" + std::to_string(server_.port());
    return host == "127.0.0.1" + port || host == "localhost" + port;
  }

  bool origin_is_ours(const LoopbackRequest& req) const {
    const std::string_view origin = req.header("Origin");
    if (origin.empty()) return true;  // not a browser's cross-site request
    const std::string port = ":" + std::to_string(server_.port());
    return origin == "http://127.0.0.1" + port || origin == "http://localhost" + port;
  }

  bool authorized(const LoopbackRequest& req) const {
    if (same_secret(query_value(req.target, "token"), options_.token)) return true;
    const std::string_view auth = req.header("Authorization");
    if (auth.substr(0, 7) == "Bearer " && same_secret(auth.substr(7), options_.token)) return true;
    return same_secret(cookie_value(req.header("Cookie"), kCookieName), options_.token);
  }

  // Runs command `name` and hands its reply envelope to `done`, on whichever thread it finishes.
  void run_command(std::string name, const std::string& body, std::function<void(TextParts)> done) {
    auto reply = [done = std::move(done)](CommandReply result) { done(reply_envelope(std::move(result))); };
    if (!body.empty() && !is_shell_operation(name) && dispatcher_.reads_argument_text(name)) {
      if (auto text = ArgumentText::read(body))
        return dispatch(std::move(name), std::move(*text), std::move(reply));
    }
    Json args = Json::object();
    if (!body.empty()) {
      auto parsed = parse_ipc_json(body);
      if (!parsed) return reply(fail(json_fault_text(parsed.error(), "The request body of " + name)));
      args = std::move(*parsed);
    }
    if (is_shell_operation(name)) {
      // The bridge's pages are its own, served like the window's: the application's origin.
      options_.services->call(name, unpack_byte_arrays(std::move(args)),
                              ShellCaller{kMainWindowLabel, kMainWindowLabel, CallOrigin::app()}, self_,
                              std::move(reply));
      return;
    }
    dispatch(std::move(name), std::move(args), std::move(reply));
  }

  void dispatch(std::string name, std::variant<Json, RawBytes, ArgumentText> args,
                std::function<void(CommandReply)> reply) {
    main_loop_.post(
        [this, name = std::move(name), args = std::move(args), reply = std::move(reply)]() mutable {
          dispatcher_.dispatch(IpcRequest{std::move(name), std::move(args),
                                          CallerContext{kMainWindowLabel, &self_}, std::move(reply)});
        });
  }

  // The window and dialog operations as far as they mean anything without a window: closing and
  // dragging have nothing to act on; there is no native dialog to show.
  void register_shell_groups() {
    options_.services->register_group("window", [](const ShellCall& call, const ShellReply& reply) {
      if (call.operation == "close" || call.operation == "destroy" || call.operation == "start_dragging") {
        return reply(Json(nullptr));
      }
      reply(fail(operation_not_found_text(call.id)));
    });
    options_.services->register_group("dialog", [](const ShellCall& call, const ShellReply& reply) {
      if (call.operation == "open" || call.operation == "save") {
        return reply(
            fail("Native file dialogs are not available in the development bridge; pick files in the "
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
  std::mutex streams_mutex_;
  std::list<std::shared_ptr<LoopbackStream>> streams_;
  // Declared last: stopped before the members its handlers use go.
  LoopbackHttpServer server_{LoopbackOptions{.port = options_.port,
                                             .threads = 2,
                                             .head_limit = kHeadLimit,
                                             .body_limit = kBodyLimit,
                                             .head_timeout = options_.head_timeout,
                                             .transfer_timeout = kTransferTimeout,
                                             .connections = kConnectionLimit,
                                             .name = "the bridge"},
                             *this};
};

DevBridge::DevBridge(const AppContext& context, Dispatcher& dispatcher, MainLoop& main_loop,
                     DevBridgeOptions options)
    : main_loop_(main_loop),
      impl_(std::make_unique<Impl>(*this, context, dispatcher, main_loop, std::move(options))) {}
DevBridge::~DevBridge() { impl_->stop(); }
Result<std::uint16_t> DevBridge::start() { return impl_->start(); }
void DevBridge::stop() { impl_->stop(); }
std::string DevBridge::address() const { return impl_->address(); }
void DevBridge::emit(std::string_view event, const Json& payload) { impl_->emit(event, payload); }
void DevBridge::request_exit(int status) { main_loop_.quit(status); }
void DevBridge::run_on_main(std::function<void()> task) { main_loop_.post(std::move(task)); }
StateRegistry& DevBridge::state() { return impl_->state(); }

}  // namespace noteloom::platform
