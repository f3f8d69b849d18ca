// Sign in with Apple through the loopback callback; see apple_sign_in.h.
#include "sync/commands/apple_sign_in.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <exception>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>

#include "lib/sha256_hex.h"
#include "lib/task_runtime.h"
#include "platform/file_ops.h"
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

constexpr std::size_t kMaxRequestHead = 16 * 1024;
constexpr std::chrono::milliseconds kRequestReadLimit{2'000};

std::string errno_text() { return platform::os_error_text(errno); }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string form_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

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

void answer_ok(LoopbackRequest& request) {
  LoopbackListener::answer(request, {{"Content-Type", "text/plain; charset=utf-8"}}, "ok");
}

// Reads a request head from `fd` within the read limit; nullopt when it is not a complete one.
std::optional<LoopbackRequest> read_request(int fd) {
  std::string head;
  const auto deadline = std::chrono::steady_clock::now() + kRequestReadLimit;
  while (head.find("\r\n\r\n") == std::string::npos) {
    if (head.size() > kMaxRequestHead) return std::nullopt;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
    char buffer[4096];
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return std::nullopt;
    head.append(buffer, static_cast<std::size_t>(got));
  }
  const auto line_end = head.find("\r\n");
  const std::string line = head.substr(0, line_end);
  const auto first = line.find(' ');
  const auto second = first == std::string::npos ? first : line.find(' ', first + 1);
  if (second == std::string::npos) return std::nullopt;
  LoopbackRequest request;
  request.method = line.substr(0, first);
  request.target = line.substr(first + 1, second - first - 1);
  request.fd = fd;
  return request;
}

}  // namespace

SyncResult<std::string> desktop_callback_state() {
  std::array<std::uint8_t, 32> bytes{};
  if (auto filled = platform::urandom_fill(bytes); !filled) return fail(SyncError::io(filled.error().text));
  return lower_hex(bytes);
}

std::vector<std::pair<std::string, std::string>> form_decode_query(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> out;
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view part = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (part.empty()) continue;
    const auto eq = part.find('=');
    out.emplace_back(form_decode(part.substr(0, eq)),
                     eq == std::string_view::npos ? std::string() : form_decode(part.substr(eq + 1)));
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

Result<std::unique_ptr<LoopbackListener>> LoopbackListener::start() {
  platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return fail(errno_text());
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = 0;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd.get(), 16) != 0) {
    return fail(errno_text());
  }
  socklen_t length = sizeof address;
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) return fail(errno_text());
  return std::unique_ptr<LoopbackListener>(new LoopbackListener(std::move(fd), ntohs(address.sin_port)));
}

Result<std::optional<LoopbackRequest>> LoopbackListener::next(std::chrono::milliseconds wait) {
  pollfd p{fd_.get(), POLLIN, 0};
  const int ready = ::poll(&p, 1, static_cast<int>(wait.count()));
  if (ready < 0) {
    if (errno == EINTR) return std::optional<LoopbackRequest>();
    return fail(errno_text());
  }
  if (ready == 0) return std::optional<LoopbackRequest>();
  const int connection = ::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC);
  if (connection < 0) {
    if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN) return std::optional<LoopbackRequest>();
    return fail(errno_text());
  }
  auto request = read_request(connection);
  if (!request) ::close(connection);
  return request;
}

void LoopbackListener::answer(LoopbackRequest& request, const std::vector<std::pair<std::string, std::string>>& headers,
                              const std::string& body) {
  std::string reply = "HTTP/1.1 200 OK\r\n";
  for (const auto& [name, value] : headers) reply += name + ": " + value + "\r\n";
  reply += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  std::size_t sent = 0;
  while (sent < reply.size()) {
    const ssize_t n = ::send(request.fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  ::close(request.fd);
  request.fd = -1;
}

std::optional<std::string> wait_for_callback(std::unique_ptr<LoopbackListener> listener, const std::string& state,
                                             const AppleSignInLimits& limits, std::stop_token stop) {
  const auto deadline = std::chrono::steady_clock::now() + limits.wait;
  for (;;) {
    if (std::chrono::steady_clock::now() >= deadline || stop.stop_requested()) return std::nullopt;
    auto request = listener->next(limits.poll);
    if (!request) return std::nullopt;
    if (!*request) continue;
    auto& taken = **request;
    if (taken.method == "GET" && valid_desktop_callback(taken.target, state)) {
      const std::string target = taken.target;
      LoopbackListener::answer(taken, kCompletionHeaders, kCompletionPage);
      return target;
    }
    answer_ok(taken);
  }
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
  auto response = ApiClient::post_json_without_token(base_url, "/auth/desktop-handoff/exchange", Json{{"code", code}});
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
  auto listener = LoopbackListener::start();
  if (!listener) return fail(SyncError::other("could not start loopback: " + listener.error()));
  const std::uint16_t port = (*listener)->port();
  if (port == 0) return fail(SyncError::other("loopback has no port"));
  auto state = desktop_callback_state();
  if (!state) return state.failure();

  const std::string url = std::string(web_origin) + "/api/auth/apple/init?desktop_port=" + std::to_string(port) +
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
