// Sign in with Apple: a fake opener plays the browser against the real loopback listener, and the
// fake cloud answers the hand-off exchange.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fake_cloud/fake_cloud.h"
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
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return "";
  }
  const std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer;
  char buffer[4096];
  for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(got));
  ::close(fd);
  return answer;
}

std::string body_of(const std::string& answer) {
  const auto at = answer.find("\r\n\r\n");
  return at == std::string::npos ? "" : answer.substr(at + 4);
}

std::string query_value(const std::string& url, const std::string& key) {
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
  ~FakeBrowser() override {
    if (thread_.joinable()) thread_.join();
  }

  Status<> open(const std::string& target) override {
    url_ = target;
    port_ = static_cast<std::uint16_t>(std::stoi(query_value(target, "desktop_port")));
    const std::string state = query_value(target, "desktop_state");
    thread_ = std::thread([this, state] {
      for (auto step : script_) {
        if (auto at = step.target.find("{state}"); at != std::string::npos) step.target.replace(at, 7, state);
        std::string answer = send_raw(port_, step.method, step.target);
        std::lock_guard lock(mutex_);
        answers_.push_back(std::move(answer));
      }
    });
    return ok_status();
  }
  Status<> reveal(const fs::path&) override { return ok_status(); }

  std::vector<std::string> answers() {
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(mutex_);
    return answers_;
  }
  std::string url_;
  std::uint16_t port_ = 0;

 private:
  std::vector<ScriptedRequest> script_;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> answers_;
};

const AppleSignInLimits kShort{std::chrono::milliseconds(2'000), std::chrono::milliseconds(20'000),
                               std::chrono::milliseconds(50)};

Json token_reply() {
  return Json{{"token", "tok-apple"},
              {"device_id", "dev-a"},
              {"device_name", "Desk"},
              {"device_type", "macos"},
              {"created_at", "2026-12-17T05:00:00Z"},
              {"user", {{"id", "user-1"}, {"email", "ada@example.test"}, {"name", "Ada"}, {"username", "ada"}}}};
}

class AppleSignIn : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("NOTELOOM_DATA_DIR", (data_ / "noteloom").c_str(), 1);
    ::setenv("HOME", data_.path().c_str(), 1);
    sync::take_session_and_stop();
    cloud_.on("POST", "/auth/desktop-handoff/exchange", FakeResponse::json(token_reply()));
  }
  void TearDown() override { sync::take_session_and_stop(); }

  sync::SyncResult<Json> run(FakeBrowser& browser, AppleSignInLimits limits = kShort) {
    platform::ScopedOpener installed(browser);
    return sync::apple_sign_in(cloud_.base_url() + "/", "", app_, "https://web.test", limits);
  }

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
  for (int i = 0; i < 6; ++i) EXPECT_EQ(body_of(answers[i]), "ok") << i;
  const std::string& page = answers[6];
  EXPECT_NE(page.find("HTTP/1.1 200"), std::string::npos);
  EXPECT_NE(page.find("Content-Type: text/html; charset=utf-8\r\n"), std::string::npos);
  EXPECT_NE(page.find("Cache-Control: no-store\r\n"), std::string::npos);
  EXPECT_NE(page.find("Referrer-Policy: no-referrer\r\n"), std::string::npos);
  EXPECT_NE(page.find("Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline'\r\n"), std::string::npos);
  EXPECT_NE(page.find("Return to NoteLoom"), std::string::npos);
  EXPECT_EQ(page.find("<script"), std::string::npos);

  // The browser URL names the listener, the install identity and the state.
  auto install_id = sync::keychain::load_or_create_install_id();
  ASSERT_TRUE(install_id.ok());
  EXPECT_EQ(browser.url_, "https://web.test/api/auth/apple/init?desktop_port=" + std::to_string(browser.port_) +
                              "&device_id=" + *install_id + "&desktop_state=" + query_value(browser.url_, "desktop_state"));

  auto sent = exchanges();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Json::parse(sent[0].body), (Json{{"code", "the code"}}));
  EXPECT_FALSE(sent[0].header("authorization").has_value());
  auto stored = sync::keychain::load_connection();
  ASSERT_TRUE(stored.ok() && stored->has_value());
  EXPECT_EQ((*stored)->first, "tok-apple");
  EXPECT_EQ((*stored)->second.api_base_url, cloud_.base_url() + "/");

  EXPECT_EQ(send_raw(browser.port_, "GET", "/callback"), "");
}

TEST_F(AppleSignIn, StrayPercentBeforeTheStateDoesNotMatch) {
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
  const std::vector<Case> cases = {
      {"/callback?state={state}&error=user+denied&code=c", "authentication failed: Sign in with Apple failed: user denied"},
      {"/callback?state={state}", "authentication failed: Sign in with Apple returned no code"},
  };
  for (const auto& c : cases) {
    FakeBrowser browser(std::vector<ScriptedRequest>{{"GET", c.target}});
    auto result = run(browser);
    ASSERT_FALSE(result.ok()) << c.target;
    EXPECT_EQ(result.error().display_text(), c.error);
    EXPECT_NE(browser.answers().at(0).find("Return to NoteLoom"), std::string::npos);
  }
  EXPECT_TRUE(exchanges().empty());
  EXPECT_FALSE(sync::keychain::load_connection()->has_value());
}

TEST_F(AppleSignIn, NoCallbackIsCancelledAndThePortCloses) {
  FakeBrowser browser(std::vector<ScriptedRequest>{});
  auto result = run(browser, {std::chrono::milliseconds(200), std::chrono::milliseconds(20'000),
                              std::chrono::milliseconds(50)});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().display_text(), "authentication failed: Sign in with Apple was cancelled");
  browser.answers();
  EXPECT_EQ(send_raw(browser.port_, "GET", "/callback"), "");
}

TEST_F(AppleSignIn, OverallLimitBeforeTheWaitEndsIsATimeOut) {
  FakeBrowser browser(std::vector<ScriptedRequest>{});
  auto result = run(browser, {std::chrono::milliseconds(1'000), std::chrono::milliseconds(100),
                              std::chrono::milliseconds(50)});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().display_text(), "other: Sign in with Apple timed out");
}

TEST_F(AppleSignIn, ExchangeFailures) {
  struct Case {
    FakeResponse reply;
    std::string error;
  };
  const std::vector<Case> cases = {
      {FakeResponse::raw(401, "not json"), SyncError::auth("unknown").display_text()},
      {FakeResponse::raw(401, R"({"error":"code expired"})"), SyncError::auth("code expired").display_text()},
      {FakeResponse::raw(500, R"({"error":"boom"})"), SyncError::api(500, "", "boom").display_text()},
      {FakeResponse::raw(409, R"({"error":"x","code":"CONFLICT"})"), SyncError::api(409, "CONFLICT", "x").display_text()},
      {FakeResponse::raw(200, R"({"token":1})"), "http error: error decoding response body"},
  };
  for (const auto& c : cases) {
    cloud_.on("POST", "/auth/desktop-handoff/exchange", c.reply);
    FakeBrowser browser(std::vector<ScriptedRequest>{{"GET", "/callback?state={state}&code=c"}});
    auto result = run(browser);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().display_text(), c.error);
  }
  EXPECT_FALSE(sync::keychain::load_connection()->has_value());
}

TEST(AppleCallback, StateIsFreshHex) {
  std::set<std::string> seen;
  for (int i = 0; i < 4; ++i) {
    auto state = sync::desktop_callback_state();
    ASSERT_TRUE(state.ok());
    EXPECT_EQ(state->size(), 64u);
    EXPECT_EQ(state->find_first_not_of("0123456789abcdef"), std::string::npos);
    seen.insert(*state);
  }
  EXPECT_EQ(seen.size(), 4u);
}

TEST(AppleCallback, ValidCallbackTable) {
  struct Case {
    std::string target;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"/callback?state=ab12", true},
      {"/callback?code=x&state=%61b%31%32", true},
      {"/callback?state=AB12", false},
      {"/callback?state=ab12&state=ab12", false},
      {"/callback?state=", false},
      {"/callback", false},
      {"/callback/?state=ab12", false},
      {"/callbacks?state=ab12", false},
      {"/other/callback?state=ab12", false},
  };
  for (const auto& c : cases) EXPECT_EQ(sync::valid_desktop_callback(c.target, "ab12"), c.valid) << c.target;
}

}  // namespace
}  // namespace noteloom::firstdl_test
