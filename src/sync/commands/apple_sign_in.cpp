// Sign in with Apple through the loopback callback; see apple_sign_in.h.
#include "sync/commands/apple_sign_in.h"

#include <array>
#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>

#include "lib/sha256_hex.h"
#include "lib/task_runtime.h"
#include "lib/url_query.h"
#include "platform/loopback_http_server.h"
#include "platform/opener.h"
#include "platform/urandom.h"
#include "sync/api/api_client.h"
#include "sync/api/api_error.h"
#include "sync/api/http_client.h"
#include "sync/api/strict_json.h"
#include "sync/commands/sign_in_finish.h"
#include "sync/credentials/credential_store.h"

namespace noteloom::sync {
namespace {

using platform::LoopbackExchange;
using platform::LoopbackRequest;
using platform::LoopbackResponse;

// A browser sends its request at once; a connection that has not within this is dropped.
constexpr std::chrono::milliseconds kRequestReadLimit{2'000};

const std::vector<std::pair<std::string, std::string>> kCompletionHeaders = {
    {"Content-Type", "text/html; charset=utf-8"},
    {"Cache-Control", "no-store"},
    {"Referrer-Policy", "no-referrer"},
    {"Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'"},
};

const std::string kCompletionPage =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>NoteLoom</title></head>"
    "<body style=\"margin:0;height:100vh;display:flex;align-items:center;justify-content:center;"
    "font-family:-apple-system,system-ui,sans-serif;color:#fff;background:#20242c\">"
    "<div style=\"text-align:center\"><h2 style=\"margin:0 0 8px\">Return to NoteLoom</h2>"
    "<p style=\"opacity:.7;margin:0\">Complete sign-in in the app. You can close this tab.</p></div>"
    "</body></html>";

// A request taken from the listener, not yet answered.
struct Pending {
  LoopbackRequest request;
  LoopbackExchange exchange;
};

// The listener the browser comes back to, on 127.0.0.1 at a port the system picks. It queues each
// request for the wait, which answers it. Closes its port when destroyed.
class CallbackListener final : public platform::LoopbackHandler {
 public:
  static Result<std::unique_ptr<CallbackListener>> start() {
    auto listener = std::unique_ptr<CallbackListener>(new CallbackListener());
    auto port = listener->server_.start();
    if (!port) return fail(port.error());
    return listener;
  }
  CallbackListener(const CallbackListener&) = delete;
  CallbackListener& operator=(const CallbackListener&) = delete;

  std::uint16_t port() const { return server_.port(); }

  // The next request, waiting at most `wait`; nullopt when none came in time.
  std::optional<Pending> next(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    if (!arrived_.wait_for(lock, wait, [this] { return !pending_.empty(); })) return std::nullopt;
    Pending taken = std::move(pending_.front());
    pending_.pop_front();
    return taken;
  }

  void serve(LoopbackRequest request, LoopbackExchange exchange) override {
    std::lock_guard lock(mutex_);
    pending_.push_back({std::move(request), std::move(exchange)});
    arrived_.notify_one();
  }

 private:
  CallbackListener() = default;

  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Pending> pending_;
  platform::LoopbackHttpServer server_{
      platform::LoopbackOptions{.head_timeout = kRequestReadLimit, .name = "the sign-in callback"}, *this};
};

// Answers with status 200, `headers` and `body`, then ends the connection; returns once the answer
// is sent or sending failed.
void answer(const LoopbackExchange& exchange, const std::vector<std::pair<std::string, std::string>>& headers,
            const std::string& body) {
  auto sent = std::make_shared<std::promise<void>>();
  auto done = sent->get_future();
  exchange.respond(LoopbackResponse{200, headers, body, true}, [sent] { sent->set_value(); });
  done.wait();
}

// Serves `listener` until a valid callback arrives (answered with the completion page; its target
// is returned), `limits.wait` passes or `stop` is requested (nullopt). Destroys the listener on
// return. Blocks the calling thread throughout.
std::optional<std::string> wait_for_callback(std::unique_ptr<CallbackListener> listener,
                                             const std::string& state, const AppleSignInLimits& limits,
                                             const std::stop_token& stop) {
  const auto deadline = std::chrono::steady_clock::now() + limits.wait;
  for (;;) {
    if (std::chrono::steady_clock::now() >= deadline || stop.stop_requested()) return std::nullopt;
    auto taken = listener->next(limits.poll);
    if (!taken) continue;
    if (taken->request.method == "GET" && valid_desktop_callback(taken->request.target, state)) {
      answer(taken->exchange, kCompletionHeaders, kCompletionPage);
      return taken->request.target;
    }
    answer(taken->exchange, {{"Content-Type", "text/plain; charset=utf-8"}}, "ok");
  }
}

}  // namespace

SyncResult<std::string> desktop_callback_state() {
  std::array<std::uint8_t, 32> bytes{};
  if (auto filled = platform::urandom_fill(bytes); !filled) return fail(SyncError::io(filled.error().text));
  return lower_hex(bytes);
}

std::vector<std::pair<std::string, std::string>> form_decode_query(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> out;
  for (auto& param : query_params(query, true)) {
    if (param.raw_key.empty() && !param.has_value) continue;  // nothing between two "&"
    out.emplace_back(std::move(param.key), std::move(param.value));
  }
  return out;
}

bool valid_desktop_callback(std::string_view target, std::string_view expected) {
  const auto question = target.find('?');
  if (target.substr(0, question) != "/callback" || question == std::string_view::npos) return false;
  auto query = target.substr(question + 1);
  query = query.substr(0, query.find('#'));
  int states = 0;
  bool matches = false;
  for (const auto& [name, value] : form_decode_query(query)) {
    if (name != "state") continue;
    ++states;
    matches = value == expected;
  }
  return states == 1 && matches;
}

namespace {

// The one Apple sign-in under way: held by the call and by its wait, free again when both are done.
// It carries the stop source that cancel_apple_sign_in uses to end the wait.
class SignInAdmission {
 public:
  // Null when a sign-in is already under way.
  static std::shared_ptr<SignInAdmission> take() {
    std::lock_guard lock(mutex());
    if (!current().expired()) return nullptr;
    auto admission = std::shared_ptr<SignInAdmission>(new SignInAdmission());
    current() = admission;
    return admission;
  }
  // The sign-in under way, or null.
  static std::shared_ptr<SignInAdmission> under_way() {
    std::lock_guard lock(mutex());
    return current().lock();
  }
  SignInAdmission(const SignInAdmission&) = delete;
  SignInAdmission& operator=(const SignInAdmission&) = delete;

  std::stop_source& stop() { return stop_; }

 private:
  SignInAdmission() = default;
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::weak_ptr<SignInAdmission>& current() {
    static std::weak_ptr<SignInAdmission> admission;
    return admission;
  }
  std::stop_source stop_;
};

// Any HTTP answer from the service shows it can be reached; a request that gets none within
// `limit` fails with the HTTP client's error.
Status<SyncError> check_service_reachable(const std::string& base_url, std::chrono::milliseconds limit) {
  HttpClientConfig config;
  config.user_agent = api_user_agent();
  config.timeout = limit;
  auto http = HttpClient::create(std::move(config));
  if (!http) return http.failure();
  HttpRequest request;
  request.method = "GET";
  request.url = join_api_url(base_url, "/");
  auto response = (*http)->send(request);
  if (!response) return response.failure();
  return Unit{};
}

SyncResult<DeviceTokenResponse> exchange_handoff(const std::string& base_url, const std::string& code) {
  auto response =
      ApiClient::post_json_without_token(base_url, "/auth/desktop-handoff/exchange", Json{{"code", code}});
  if (!response) return response.failure();
  if (response->status >= 200 && response->status <= 299) {
    auto reply = read_record<DeviceTokenResponse>(response->body);
    if (!reply) return fail(SyncError::http("error decoding response body"));
    return std::move(*reply);
  }
  auto body = read_record<ApiError>(response->body);
  if (response->status == 401) return fail(SyncError::auth(body ? body->error : "unknown"));
  return fail(SyncError::api(response->status, body && body->code ? *body->code : "",
                             body ? body->error : "unknown"));
}

}  // namespace

SyncResult<Json> apple_sign_in(const std::string& base_url, const std::string& vault_path, AppHandle& app,
                               std::string_view web_origin, AppleSignInLimits limits) {
  auto admitted = SignInAdmission::take();
  if (!admitted) return fail(SyncError::other("A sign-in is already in progress."));
  TaskRuntime::leave_worker_pool();

  auto device_id = keychain::load_or_create_install_id();
  if (!device_id) return device_id.failure();
  if (auto reached = check_service_reachable(base_url, limits.reach); !reached) return reached.failure();
  auto listener = CallbackListener::start();
  if (!listener) return fail(SyncError::other("could not start loopback: " + listener.error()));
  const std::uint16_t port = (*listener)->port();
  if (port == 0) return fail(SyncError::other("loopback has no port"));
  auto state = desktop_callback_state();
  if (!state) return state.failure();

  const std::string url = std::string(web_origin) +
                          "/api/auth/apple/init?desktop_port=" + std::to_string(port) +
                          "&device_id=" + *device_id + "&desktop_state=" + *state;
  if (auto opened = platform::current_opener().open(url); !opened) {
    return fail(SyncError::other("could not open browser: " + opened.error()));
  }

  // The wait owns the listener and a share of the admission, so a wait that outlives this call (the
  // overall limit passed first) still keeps other sign-ins out until its listener is closed.
  auto promise = std::make_shared<std::promise<std::optional<std::string>>>();
  auto done = promise->get_future();
  try {
    std::thread([promise, admitted, listener = std::move(*listener), expected = *state, limits]() mutable {
      std::optional<std::string> target;
      std::exception_ptr failure;
      try {
        target = wait_for_callback(std::move(listener), expected, limits, admitted->stop().get_token());
      } catch (...) {
        failure = std::current_exception();
      }
      // Released before the outcome is known, so a sign-in started right after this one ends is admitted.
      admitted.reset();
      if (failure) {
        promise->set_exception(failure);
      } else {
        promise->set_value(std::move(target));
      }
    }).detach();
  } catch (const std::system_error& e) {
    return fail(SyncError::other(std::string("loopback task failed: ") + e.what()));
  }
  if (done.wait_for(limits.overall) != std::future_status::ready) {
    return fail(SyncError::other("Sign in with Apple timed out"));
  }
  std::optional<std::string> target;
  try {
    target = done.get();
  } catch (const std::exception& e) {
    return fail(SyncError::other(std::string("loopback task failed: ") + e.what()));
  }
  if (!target) return fail(SyncError::auth("Sign in with Apple was cancelled"));

  std::optional<std::string> code;
  std::optional<std::string> error;
  const auto question = target->find('?');
  const std::string query = question == std::string::npos ? "" : target->substr(question + 1);
  for (auto& [name, value] : form_decode_query(std::string_view(query).substr(0, query.find('#')))) {
    if (name == "code") code = value;
    if (name == "error") error = value;
  }
  if (error) return fail(SyncError::auth("Sign in with Apple failed: " + *error));
  if (!code) return fail(SyncError::auth("Sign in with Apple returned no code"));

  auto reply = exchange_handoff(base_url, *code);
  if (!reply) return reply.failure();
  return finish_sign_in(base_url, *reply, vault_path, app);
}

bool cancel_apple_sign_in() {
  auto admission = SignInAdmission::under_way();
  return admission && admission->stop().request_stop();
}

}  // namespace noteloom::sync
