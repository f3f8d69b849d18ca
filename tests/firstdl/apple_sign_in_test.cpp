// Sign in with Apple: a fake opener plays the browser against the real loopback listener, and the
// fake cloud answers the hand-off exchange. Through the dispatcher, one sign-in waits at a time and
// its wait takes no thread that other commands need.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fake_cloud/fake_cloud.h"
#include "lib/dispatcher.h"
#include "lib/task_runtime.h"
#include "platform/opener.h"
#include "support/fake_app.h"
#include "support/temp_dir.h"
#include "sync/commands/apple_sign_in.h"
#include "sync/credentials/credential_store.h"
#include "sync/session/session_slot.h"

namespace noteloom::firstdl_test {
namespace {

namespace fs = std::filesystem;
using sync::AppleSignInLimits;
using sync::SyncError;
using testing::FakeCloud;
using testing::FakeRequest;
using testing::FakeResponse;

// Sends one raw request to 127.0.0.1:`port` and returns the whole answer; empty when the
// connection cannot be made.
std::string send_raw(std::uint16_t port, const std::string& method, const std::string& target) {
  // The tests also use this as a probe: an empty answer from a port that served requests earlier
  // means that its listener has closed.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return "";
  }
  // The blank line ends the request head, and no body follows. MSG_NOSIGNAL makes a send to a
  // connection the peer has closed fail, instead of raising a SIGPIPE that would end the test
  // process.
  const std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer;
  char buffer[4096];
  // Reads until the peer closes the connection or an error occurs, so the listener has to close
  // after each answer or this would block.
  for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
    answer.append(buffer, static_cast<std::size_t>(got));
  ::close(fd);
  return answer;
}

std::string body_of(const std::string& answer) {
  // The body starts after the 4 characters of the blank line. An answer without one, such as the
  // empty answer of a failed connection, gives "".
  const auto at = answer.find("\r\n\r\n");
  return at == std::string::npos ? "" : answer.substr(at + 4);
}

std::string query_value(const std::string& url, const std::string& key) {
  // Takes the first "key=" in the text and returns the value without percent-decoding it. In
  // "port=80&x=1" the key "port" is found at 0, the value starts at 5 and the '&' is at 7, so 2
  // characters are returned. For the last parameter no '&' is found, and the huge length makes
  // substr run to the end.
  const auto at = url.find(key + "=");
  if (at == std::string::npos) return "";
  const auto start = at + key.size() + 1;
  return url.substr(start, url.find('&', start) - start);
}

struct ScriptedRequest {
  std::string method;
  std::string target;  // "{state}" is replaced with the real state
};

// Plays the browser: on open(), sends the scripted requests to the listener from its own thread.
class FakeBrowser : public platform::Opener {
 public:
  explicit FakeBrowser(std::vector<ScriptedRequest> script) : script_(std::move(script)) {}
  // Destroying a thread that is still joinable terminates the process, and this one uses the
  // object's members, so it must end first.
  ~FakeBrowser() override {
    if (thread_.joinable()) thread_.join();
  }

  Status<> open(const std::string& target) override {
    // The URL and port are set before the thread starts, so the thread reads them without a lock.
    // Tests read them once the sign-in has returned.
    url_ = target;
    // The URL must carry a numeric "desktop_port": stoi throws on the empty string that a missing
    // one gives.
    port_ = static_cast<std::uint16_t>(std::stoi(query_value(target, "desktop_port")));
    const std::string state = query_value(target, "desktop_state");
    thread_ = std::thread([this, state] {
      // Each step is copied, so filling in the state leaves the script as it was.
      for (auto step : script_) {
        // Replaces the first "{state}" in the target; 7 is the length of that placeholder.
        if (auto at = step.target.find("{state}"); at != std::string::npos) step.target.replace(at, 7, state);
        std::string answer = send_raw(port_, step.method, step.target);
        // The lock is taken after the round trip, so it is held only while the answer is stored.
        std::lock_guard lock(mutex_);
        answers_.push_back(std::move(answer));
      }
    });
    return ok_status();
  }
  Status<> reveal(const fs::path&) override { return ok_status(); }

  // Joins the thread first, so the list is complete: one answer per scripted request, in script
  // order. Later calls find nothing to join and return the same list.
  std::vector<std::string> answers() {
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(mutex_);
    return answers_;
  }
  // Stays empty until open() is called, which lets a test show that no browser was opened.
  std::string url_;
  std::uint16_t port_ = 0;

 private:
  std::vector<ScriptedRequest> script_;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> answers_;
};

// Plays a browser whose user has not finished yet: records each URL it is asked to open and sends
// nothing; the test sends the callback itself.
class IdleBrowser : public platform::Opener {
 public:
  Status<> open(const std::string& target) override {
    std::lock_guard lock(mutex_);
    urls_.push_back(target);
    opened_.notify_all();
    return ok_status();
  }
  Status<> reveal(const fs::path&) override { return ok_status(); }

  // The first URL opened; empty when none was within a minute.
  std::string first_url() {
    std::unique_lock lock(mutex_);
    // The predicate covers a URL that arrived before the wait began as well as spurious wake-ups.
    opened_.wait_for(lock, std::chrono::seconds(60), [this] { return !urls_.empty(); });
    return urls_.empty() ? "" : urls_.front();
  }
  std::size_t opened() {
    std::lock_guard lock(mutex_);
    return urls_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  std::vector<std::string> urls_;
};

// An opener that cannot start the browser.
class BrokenBrowser : public platform::Opener {
 public:
  // This text comes back to the tests behind "could not open browser: ", which marks a sign-in
  // that got as far as opening the browser.
  Status<> open(const std::string&) override { return fail(std::string("xdg-open is missing")); }
  Status<> reveal(const fs::path&) override { return ok_status(); }
};

// A 127.0.0.1 port that nothing listens on.
std::uint16_t closed_port() {
  // With the port left at zero, bind lets the system pick a free one and getsockname reads it
  // back. Closing the socket then leaves the port without a listener.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// The first limit is the wait for the callback, and its end reads as a cancellation. The second
// covers the whole sign-in, and its end reads as a time-out. With 2 s against 20 s, the wait ends
// first unless a test passes other limits.
const AppleSignInLimits kShort{std::chrono::milliseconds(2'000), std::chrono::milliseconds(20'000),
                               std::chrono::milliseconds(50)};

// A successful exchange. The sign-in's result joins members from two levels of it: "id" from the
// user object and "device_id" from the top. The token ends up in the stored connection.
Json token_reply() {
  return Json{
      {"token", "tok-apple"},
      {"device_id", "dev-a"},
      {"device_name", "Desk"},
      {"device_type", "macos"},
      {"created_at", "2026-12-17T05:00:00Z"},
      {"user", {{"id", "user-1"}, {"email", "ada@example.test"}, {"name", "Ada"}, {"username", "ada"}}}};
}

class AppleSignIn : public ::testing::Test {
 protected:
  // The last argument of setenv replaces values that are already set, so every test points both
  // variables at its own temporary directory. The session belongs to no fixture object, so it is
  // dropped before as well as after each test.
  void SetUp() override {
    ::setenv("NOTELOOM_DATA_DIR", (data_ / "noteloom").c_str(), 1);
    ::setenv("HOME", data_.path().c_str(), 1);
    sync::take_session_and_stop();
    cloud_.on("POST", "/auth/desktop-handoff/exchange", FakeResponse::json(token_reply()));
  }
  void TearDown() override { sync::take_session_and_stop(); }

  // The opener is installed for this call alone. The browser's thread may still be reading its
  // last answer when the sign-in returns, so tests go through `answers()`, which joins it. The
  // slash added to the base URL must not break the exchange and is expected to be stored as given.
  sync::SyncResult<Json> run(FakeBrowser& browser, AppleSignInLimits limits = kShort) {
    platform::ScopedOpener installed(browser);
    return sync::apple_sign_in(cloud_.base_url() + "/", "", app_, "https://web.test", limits);
  }

  // Picks the exchange calls out of everything the cloud received, so a test can show that a code
  // was sent once or not at all.
  std::vector<FakeRequest> exchanges() const {
    std::vector<FakeRequest> out;
    for (auto& request : cloud_.requests()) {
      if (request.path == "/auth/desktop-handoff/exchange") out.push_back(request);
    }
    return out;
  }

  FakeCloud cloud_;
  testing::FakeApp app_;
  testing::TempDir data_{"apple-data"};
};

TEST_F(AppleSignIn, OnlyTheMatchingCallbackIsAcceptedThenTheListenerCloses) {
  // The first six requests each miss on one point: another path, a wrong state, a repeated state
  // parameter, a trailing slash, the letter case of the path, the method. The seventh is accepted
  // although its code comes before its state.
  FakeBrowser browser({
      {"GET", "/favicon.ico"},
      {"GET", "/callback?state=wrong&code=c1"},
      {"GET", "/callback?state={state}&state={state}&code=c1"},
      {"GET", "/callback/?state={state}&code=c1"},
      {"GET", "/Callback?state={state}&code=c1"},
      {"POST", "/callback?state={state}&code=c1"},
      {"GET", "/callback?code=the+code&state={state}"},
  });
  auto user = run(browser);
  ASSERT_TRUE(user.ok()) << user.error().display_text();
  EXPECT_EQ((*user)["id"], "user-1");
  EXPECT_EQ((*user)["device_id"], "dev-a");

  auto answers = browser.answers();
  ASSERT_EQ(answers.size(), 7u);
  // Refused requests all get the same short answer and leave the wait running; otherwise the
  // seventh request would find no listener.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(body_of(answers[i]), "ok") << i;
  const std::string& page = answers[6];
  EXPECT_NE(page.find("HTTP/1.1 200"), std::string::npos);
  EXPECT_NE(page.find("Content-Type: text/html; charset=utf-8\r\n"), std::string::npos);
  EXPECT_NE(page.find("Cache-Control: no-store\r\n"), std::string::npos);
  EXPECT_NE(page.find("Referrer-Policy: no-referrer\r\n"), std::string::npos);
  EXPECT_NE(page.find("Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline'\r\n"),
            std::string::npos);
  EXPECT_NE(page.find("Return to NoteLoom"), std::string::npos);
  // The page carries no script, in line with the policy header checked above, which allows inline
  // styles and nothing else.
  EXPECT_EQ(page.find("<script"), std::string::npos);

  // The browser URL names the listener, the install identity and the state.
  auto install_id = sync::keychain::load_or_create_install_id();
  ASSERT_TRUE(install_id.ok());
  // The expected state is read from the URL itself, so this comparison fixes its place in the URL
  // and not its value.
  EXPECT_EQ(browser.url_,
            "https://web.test/api/auth/apple/init?desktop_port=" + std::to_string(browser.port_) +
                "&device_id=" + *install_id + "&desktop_state=" + query_value(browser.url_, "desktop_state"));

  auto sent = exchanges();
  ASSERT_EQ(sent.size(), 1u);
  // The '+' in the callback's code is decoded to a space before the code is sent on.
  EXPECT_EQ(Json::parse(sent[0].body), (Json{{"code", "the code"}}));
  EXPECT_FALSE(sent[0].header("authorization").has_value());
  auto stored = sync::keychain::load_connection();
  ASSERT_TRUE(stored.ok() && stored->has_value());
  EXPECT_EQ((*stored)->first, "tok-apple");
  EXPECT_EQ((*stored)->second.api_base_url, cloud_.base_url() + "/");

  // An empty answer here means the connection was refused, so the listener has closed.
  EXPECT_EQ(send_raw(browser.port_, "GET", "/callback"), "");
}

TEST_F(AppleSignIn, StrayPercentBeforeTheStateDoesNotMatch) {
  // A state starting "3fa9" is sent as "%3fa9…", where "%3f" decodes to '?'. What arrives is 63
  // characters long instead of 64.
  FakeBrowser browser(std::vector<ScriptedRequest>{{"GET", "/callback?state=%{state}&code=c"}});
  // "%" followed by the state's first two digits decodes to one byte: it must not match.
  auto refused = run(browser, {std::chrono::milliseconds(300), std::chrono::milliseconds(20'000),
                               std::chrono::milliseconds(50)});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().display_text(), "authentication failed: Sign in with Apple was cancelled");
  EXPECT_EQ(body_of(browser.answers().at(0)), "ok");
}

TEST_F(AppleSignIn, CallbackOutcomes) {
  struct Case {
    std::string target;
    std::string error;
  };
  // In the first case the callback has both an error and a code: the error wins, and its '+' is
  // decoded to a space.
  const std::vector<Case> cases = {
      {"/callback?state={state}&error=user+denied&code=c",
       "authentication failed: Sign in with Apple failed: user denied"},
      {"/callback?state={state}", "authentication failed: Sign in with Apple returned no code"},
      // A code that is not UTF-8 cannot be written as JSON: refused before anything is sent.
      {"/callback?state={state}&code=%FF%FE", ""},
  };
  for (const auto& c : cases) {
    FakeBrowser browser(std::vector<ScriptedRequest>{{"GET", c.target}});
    auto result = run(browser);
    ASSERT_FALSE(result.ok()) << c.target;
    // An empty expected text marks the case where the kind of error is checked instead of its
    // wording.
    if (c.error.empty()) {
      EXPECT_EQ(result.error().kind(), sync::SyncErrorKind::kDecode) << result.error().display_text();
    } else {
      EXPECT_EQ(result.error().display_text(), c.error);
    }
    // The state matched in each case, so the browser gets the final page even though the sign-in
    // fails.
    EXPECT_NE(browser.answers().at(0).find("Return to NoteLoom"), std::string::npos);
  }
  // None of these callbacks may lead to an exchange or leave a stored connection.
  EXPECT_TRUE(exchanges().empty());
  EXPECT_FALSE(sync::keychain::load_connection()->has_value());
}

TEST_F(AppleSignIn, NoCallbackIsCancelledAndThePortCloses) {
  FakeBrowser browser(std::vector<ScriptedRequest>{});
  auto result = run(browser, {std::chrono::milliseconds(200), std::chrono::milliseconds(20'000),
                              std::chrono::milliseconds(50)});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().display_text(), "authentication failed: Sign in with Apple was cancelled");
  // Called for its join; with nothing scripted, the list it returns is empty.
  browser.answers();
  EXPECT_EQ(send_raw(browser.port_, "GET", "/callback"), "");
}

TEST_F(AppleSignIn, OverallLimitBeforeTheWaitEndsIsATimeOut) {
  FakeBrowser browser(std::vector<ScriptedRequest>{});
  // Here the overall limit of 100 ms runs out long before the 60 s wait. The text says "timed
  // out", where the end of the wait itself would say "cancelled".
  auto result = run(browser, {std::chrono::milliseconds(60'000), std::chrono::milliseconds(100),
                              std::chrono::milliseconds(50)});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().display_text(), "other: Sign in with Apple timed out");

  // The wait goes on and keeps other sign-ins out until it ends, here with a late callback.
  BrokenBrowser broken;
  platform::ScopedOpener installed(broken);
  // Tries another sign-in with an opener that fails, so it returns without waiting for a callback.
  // Its error tells the two states apart: "already in progress" while the first wait lasts, "could
  // not open browser" once that has ended.
  auto next = [&] {
    return sync::apple_sign_in(cloud_.base_url(), "", app_, "https://web.test", kShort)
        .error()
        .display_text();
  };
  EXPECT_EQ(next(), "other: A sign-in is already in progress.");
  // The listener accepts only the state it was started with, so that is taken from the URL the
  // first sign-in opened.
  const std::string late = "/callback?state=" + query_value(browser.url_, "desktop_state") + "&code=c";
  EXPECT_NE(send_raw(browser.port_, "GET", late).find("Return to NoteLoom"), std::string::npos);
  std::string text = next();
  // The earlier sign-in may let go a little after its callback is answered, so the check is
  // repeated up to 400 times, 25 ms apart, which is about 10 s.
  for (int i = 0; i < 400 && text == "other: A sign-in is already in progress."; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    text = next();
  }
  EXPECT_EQ(text, "other: could not open browser: xdg-open is missing");
  // The late callback did bring a code, but its sign-in had already timed out, so the code is not
  // exchanged.
  EXPECT_TRUE(exchanges().empty());
}

TEST_F(AppleSignIn, ExchangeFailures) {
  struct Case {
    FakeResponse reply;
    std::string error;
  };
  // A 401 becomes an authentication error, with "unknown" when its body is not JSON. Other
  // statuses keep their status, code and message, and the code is empty when the body has none.
  // The last reply succeeds by status, but its token is a number, so decoding fails.
  const std::vector<Case> cases = {
      {FakeResponse::raw(401, "not json"), SyncError::auth("unknown").display_text()},
      {FakeResponse::raw(401, R"({"error":"code expired"})"), SyncError::auth("code expired").display_text()},
      {FakeResponse::raw(500, R"({"error":"boom"})"), SyncError::api(500, "", "boom").display_text()},
      {FakeResponse::raw(409, R"({"error":"x","code":"CONFLICT"})"),
       SyncError::api(409, "CONFLICT", "x").display_text()},
      {FakeResponse::raw(200, R"({"token":1})"), "http error: error decoding response body"},
  };
  for (const auto& c : cases) {
    // Takes the place of the successful reply that SetUp scripted for this route.
    cloud_.on("POST", "/auth/desktop-handoff/exchange", c.reply);
    FakeBrowser browser(std::vector<ScriptedRequest>{{"GET", "/callback?state={state}&code=c"}});
    auto result = run(browser);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().display_text(), c.error);
  }
  EXPECT_FALSE(sync::keychain::load_connection()->has_value());
}

TEST_F(AppleSignIn, FailuresEndTheSignInAndLetTheNextOneStart) {
  BrokenBrowser broken;
  {
    // The block ends this opener's installation before the next one is installed.
    platform::ScopedOpener installed(broken);
    auto result = sync::apple_sign_in(cloud_.base_url(), "", app_, "https://web.test", kShort);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().display_text(), "other: could not open browser: xdg-open is missing");
  }

  // Offline: the service cannot be reached, so the call fails before any browser opens.
  FakeBrowser browser(std::vector<ScriptedRequest>{{"GET", "/callback?state={state}&code=c"}});
  {
    platform::ScopedOpener installed(browser);
    auto result = sync::apple_sign_in("http://127.0.0.1:" + std::to_string(closed_port()), "", app_,
                                      "https://web.test", kShort);
    ASSERT_FALSE(result.ok());
    // rfind with position 0 tests for a prefix; the rest of the message depends on how the
    // connection failed.
    EXPECT_EQ(result.error().display_text().rfind("http error: ", 0), 0u) << result.error().display_text();
    EXPECT_EQ(browser.url_, "");
  }
  EXPECT_FALSE(sync::keychain::load_connection()->has_value());

  FakeBrowser next(std::vector<ScriptedRequest>{{"GET", "/callback?state={state}&code=c"}});
  // Succeeds only if both failures above gave up their hold on the sign-in; otherwise this would
  // be refused as already in progress.
  auto user = run(next);
  ASSERT_TRUE(user.ok()) << user.error().display_text();
  EXPECT_EQ((*user)["id"], "user-1");
}

// Replies of calls made through the dispatcher, collected as they come.
class Replies {
 public:
  // The returned function keeps a pointer to this object, so the object must outlive every call it
  // was passed to. Replies can arrive on other threads, hence the lock.
  std::function<void(CommandReply)> sink() {
    return [this](CommandReply reply) {
      std::lock_guard lock(mutex_);
      replies_.push_back(std::move(reply));
      arrived_.notify_all();
    };
  }
  // The first `count` replies; fewer when they did not all come within a minute.
  std::vector<CommandReply> first(std::size_t count) {
    // Replies are kept in the order they arrive, which need not be the order of the calls.
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, std::chrono::seconds(60), [&] { return replies_.size() >= count; });
    // The end is capped at what has arrived, so a time-out gives a shorter list and not a read
    // past the end. Callers therefore check the size before indexing.
    return {replies_.begin(),
            replies_.begin() + static_cast<std::ptrdiff_t>(std::min(count, replies_.size()))};
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<CommandReply> replies_;
};

// The real dispatcher on a runtime of a single worker: were any sign-in to keep it while waiting,
// nothing else could run. Declared after the replies it sends to, so it ends first.
class OneWorker {
 public:
  explicit OneWorker(AppHandle& app) : app_(app) {}
  void call(const std::string& name, Json args, Replies& replies) {
    dispatcher_.dispatch(IpcRequest{name, std::move(args), CallerContext{"main", &app_}, replies.sink()});
  }

 private:
  AppHandle& app_;
  // The dispatcher is given this runtime, so the runtime is declared first: it is built before the
  // dispatcher and destroyed after it.
  TaskRuntime runtime_{1, 1};
  Dispatcher dispatcher_{CommandTable::builtin(), runtime_};
};

TEST_F(AppleSignIn, OneWaitsTheOthersAreRefusedAndVaultCommandsStillAnswer) {
  testing::TempDir vault{"apple-vault"};
  std::ofstream(vault / "alpha.md") << "# Alpha\n\nThe needle is here.\n";
  IdleBrowser browser;
  platform::ScopedOpener installed(browser);
  // Each command gets its own collector, so waiting for a number of replies never counts those of
  // another command.
  Replies sign_ins;
  Replies page;
  Replies found;

  OneWorker commands(app_);
  const auto call = [&](const std::string& name, Json args, Replies& replies) {
    commands.call(name, std::move(args), replies);
  };

  // One of the ten calls takes the sign-in and waits; the other nine are refused at once.
  for (int i = 0; i < 10; ++i) {
    call("sync_apple_sign_in", {{"vaultPath", ""}, {"apiBaseUrl", cloud_.base_url()}}, sign_ins);
  }
  const std::string url = browser.first_url();
  ASSERT_FALSE(url.empty());
  const auto port = static_cast<std::uint16_t>(std::stoi(query_value(url, "desktop_port")));
  const std::string state = query_value(url, "desktop_state");
  // Should a check below fail, the browser gives up so that the runtime can end without waiting.
  struct GiveUpOnExit {
    std::uint16_t port;
    std::string state;
    // After a passing run the listener is already gone and this request simply fails to connect.
    // The guard is declared after `commands`, so it runs before the runtime is torn down.
    ~GiveUpOnExit() { send_raw(port, "GET", "/callback?state=" + state + "&error=test+ended"); }
  } give_up{port, state};
  // The waiting sign-in cannot reply before its callback comes, so the first nine replies are the
  // refusals.
  const auto refused = sign_ins.first(9);
  ASSERT_EQ(refused.size(), 9u);
  for (const auto& reply : refused) {
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), "other: A sign-in is already in progress.");
  }
  EXPECT_EQ(browser.opened(), 1u);

  // With a single worker, these two can be answered only if the waiting sign-in is not holding it.
  call("read_page", {{"vaultPath", vault.path().string()}, {"pagePath", "alpha.md"}}, page);
  call("search_vault", {{"vaultPath", vault.path().string()}, {"query", "needle"}}, found);
  const auto read = page.first(1);
  ASSERT_EQ(read.size(), 1u);
  ASSERT_TRUE(read[0].ok()) << read[0].error();
  EXPECT_EQ((*read[0])["content"], "# Alpha\n\nThe needle is here.\n");
  const auto hits = found.first(1);
  ASSERT_EQ(hits.size(), 1u);
  ASSERT_TRUE(hits[0].ok()) << hits[0].error();
  ASSERT_EQ(hits[0]->size(), 1u);
  EXPECT_EQ((*hits[0])[0]["path"], "alpha.md");

  // The waiting sign-in still finishes when the browser comes back.
  const std::string answer = send_raw(port, "GET", "/callback?state=" + state + "&code=c");
  EXPECT_NE(answer.find("Return to NoteLoom"), std::string::npos);
  const auto all = sign_ins.first(10);
  ASSERT_EQ(all.size(), 10u);
  // Replies are stored in arrival order, so the sign-in that waited is the tenth, at index 9.
  ASSERT_TRUE(all[9].ok()) << all[9].error();
  EXPECT_EQ((*all[9])["id"], "user-1");
  // Ten calls led to a single exchange.
  EXPECT_EQ(exchanges().size(), 1u);
}

TEST_F(AppleSignIn, CancelEndsTheWaitAndTheNextSignInStarts) {
  IdleBrowser browser;
  platform::ScopedOpener installed(browser);
  Replies sign_ins;
  Replies cancels;
  OneWorker commands(app_);
  const auto call = [&](const std::string& name, Json args, Replies& replies) {
    commands.call(name, std::move(args), replies);
  };

  // With no sign-in waiting, this cancel answers false, and it must not carry over to the sign-in
  // started next.
  call("sync_apple_sign_in_cancel", Json::object(), cancels);
  // The wait's own limits are far off; only the cancel can end it within the test.
  call("sync_apple_sign_in", {{"vaultPath", ""}, {"apiBaseUrl", cloud_.base_url()}}, sign_ins);
  // Waiting for the URL makes sure the sign-in is under way before the second cancel is sent.
  const std::string url = browser.first_url();
  ASSERT_FALSE(url.empty());
  const auto port = static_cast<std::uint16_t>(std::stoi(query_value(url, "desktop_port")));
  call("sync_apple_sign_in_cancel", Json::object(), cancels);

  const auto ended = sign_ins.first(1);
  ASSERT_EQ(ended.size(), 1u);
  ASSERT_FALSE(ended[0].ok());
  EXPECT_EQ(ended[0].error(), "authentication failed: Sign in with Apple was cancelled");
  const auto answers = cancels.first(2);
  ASSERT_EQ(answers.size(), 2u);
  // The first cancel found nothing to end and the second ended the wait, and each answer says
  // which it was.
  EXPECT_EQ(*answers[0], (Json{{"cancelled", false}}));
  EXPECT_EQ(*answers[1], (Json{{"cancelled", true}}));
  EXPECT_EQ(send_raw(port, "GET", "/callback"), "");
  EXPECT_TRUE(exchanges().empty());

  FakeBrowser next(std::vector<ScriptedRequest>{{"GET", "/callback?state={state}&code=c"}});
  auto user = run(next);
  ASSERT_TRUE(user.ok()) << user.error().display_text();
}

TEST(AppleCallback, StateIsFreshHex) {
  std::set<std::string> seen;
  for (int i = 0; i < 4; ++i) {
    auto state = sync::desktop_callback_state();
    ASSERT_TRUE(state.ok());
    // 64 hex digits stand for 32 bytes.
    EXPECT_EQ(state->size(), 64u);
    EXPECT_EQ(state->find_first_not_of("0123456789abcdef"), std::string::npos);
    seen.insert(*state);
  }
  // A set drops duplicates, so a size of 4 means that all four states differ.
  EXPECT_EQ(seen.size(), 4u);
}

TEST(AppleCallback, ValidCallbackTable) {
  struct Case {
    std::string target;
    bool valid;
  };
  // "%61b%31%32" decodes to "ab12", so the state is compared after decoding. The comparison is
  // case-sensitive, the state must appear exactly once, and the path must be "/callback" with
  // nothing before or after it.
  const std::vector<Case> cases = {
      {"/callback?state=ab12", true},        {"/callback?code=x&state=%61b%31%32", true},
      {"/callback?state=AB12", false},       {"/callback?state=ab12&state=ab12", false},
      {"/callback?state=", false},           {"/callback", false},
      {"/callback/?state=ab12", false},      {"/callbacks?state=ab12", false},
      {"/other/callback?state=ab12", false},
  };
  for (const auto& c : cases) EXPECT_EQ(sync::valid_desktop_callback(c.target, "ab12"), c.valid) << c.target;
}

}  // namespace
}  // namespace noteloom::firstdl_test
