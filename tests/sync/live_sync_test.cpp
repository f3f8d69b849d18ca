// The live channel: URL derivation, upgrade headers, greeting, heartbeat, frames, back-off,
// lifecycle and the folding of passes, against the fake cloud's scripted live channel.
#include "sync/live/live_sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "fake_cloud/fake_cloud.h"
#include "sync/live/live_url.h"
#include "sync/live/server_frame.h"

namespace noteloom::sync {
namespace {

using namespace std::chrono_literals;
using testing::FakeLiveScript;
using testing::FakeRequest;
using Answer = FakeLiveScript::Answer;

constexpr const char* kEmail = "ada@example.test";

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 3s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// A pass function that counts its calls and, while held, blocks them until released.
class PassProbe {
 public:
  SyncStatus run() {
    std::unique_lock lock(mutex_);
    ++calls_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !held_; });
    return SyncStatus(Unit{});
  }
  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release() {
    std::lock_guard lock(mutex_);
    held_ = false;
    changed_.notify_all();
  }
  int calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  int calls_ = 0;
};

class LiveSyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cloud_.add_account({.email = kEmail, .password = "pw"});
    token_ = cloud_.issue_device_token(kEmail, "dev-1");
  }
  LiveTimings fast() {
    LiveTimings timings;
    timings.connect_timeout = 2s;
    timings.heartbeat_period = 10s;
    timings.backoff = {0ms, 40ms, 80ms, 120ms, 160ms, 200ms, 240ms};
    return timings;
  }
  std::unique_ptr<LiveSync> make(LiveTimings timings) {
    return std::make_unique<LiveSync>(
        LiveOptions{.run_pass = [seen = seen_](const std::shared_ptr<Engine>&) { return seen->probe.run(); },
                    .timings = timings,
                    .log =
                        [seen = seen_](std::string_view line) {
                          std::lock_guard lock(seen->log_mutex);
                          seen->log.emplace_back(line);
                        }});
  }
  void start(LiveSync& live, std::string device = "dev-1", std::optional<std::string> token = {}) {
    live.start({.api_base_url = cloud_.base_url(), .device_id = std::move(device)}, token.value_or(token_),
               nullptr, notice_);
  }
  // The live-channel upgrades the fake received, in order.
  std::vector<FakeRequest> upgrades() const { return recorded("GET"); }
  // The text frames the client sent, in order.
  std::vector<FakeRequest> received() const { return recorded("WS"); }
  std::vector<FakeRequest> recorded(std::string_view method) const {
    std::vector<FakeRequest> out;
    for (auto& request : cloud_.requests()) {
      if (request.method == method && request.path == "/v1/vault/live") out.push_back(std::move(request));
    }
    return out;
  }
  std::vector<std::string> log() {
    std::lock_guard lock(seen_->log_mutex);
    return seen_->log;
  }

  testing::FakeCloud cloud_;
  std::string token_;
  // What the channel's passes, notices and log lines reach. A pass the channel started may still
  // be finishing when the test ends (stop() lets it finish), so they share it rather than point
  // into the fixture.
  struct Seen {
    PassProbe probe;
    std::atomic<int> notices{0};
    std::mutex log_mutex;
    std::vector<std::string> log;
  };
  std::shared_ptr<Seen> seen_ = std::make_shared<Seen>();
  PassProbe& probe_ = seen_->probe;
  std::atomic<int>& notices_ = seen_->notices;
  AppliedNotice notice_ = std::make_shared<const std::function<void()>>([seen = seen_] { ++seen->notices; });
};

TEST(LiveUrl, DerivesTheChannelUrlFromTheBaseUrl) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://127.0.0.1:8080", "ws://127.0.0.1:8080/v1/vault/live"},
      {"https://api.example.test", "wss://api.example.test/v1/vault/live"},
      {"https://api.example.test/", "wss://api.example.test//v1/vault/live"},
      {"https://a.test/http://b", "wss://a.test/ws://b/v1/vault/live"},
      {"api.example.test", "api.example.test/v1/vault/live"},
  };
  for (const auto& [base, url] : cases) EXPECT_EQ(live_url(base), url) << base;
}

TEST(LiveUrl, TakesTheEndpointApartAndRefusesOtherUrls) {
  const auto plain = parse_live_endpoint("ws://127.0.0.1:9/v1/vault/live");
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->tls);
  EXPECT_EQ(plain->port, "9");
  EXPECT_EQ(plain->target, "/v1/vault/live");
  const auto secure = parse_live_endpoint("wss://api.example.test//v1/vault/live");
  ASSERT_TRUE(secure);
  EXPECT_TRUE(secure->tls);
  EXPECT_EQ(secure->port, "443");
  EXPECT_EQ(secure->target, "//v1/vault/live");
  for (const char* bad :
       {"api.example.test/v1/vault/live", "ftp://h/v1/vault/live", "ws:///v1/vault/live", "ws://a b/"})
    EXPECT_FALSE(parse_live_endpoint(bad)) << bad;
}

TEST(LiveUrl, RefusesControlBytesInHeaderValuesButATab) {
  EXPECT_TRUE(check_header_value("Authorization", "Bearer a\tb"));
  for (const std::string& bad : {std::string("a\nb"), std::string("a\rb"), std::string(1, '\0'),
                                 std::string("a\x7f"), std::string("\x08")})
    EXPECT_FALSE(check_header_value("X-Noteloom-Device", bad));
}

TEST(ServerFrameParse, KnowsTheThreeFramesAndSkipsTheRest) {
  const std::vector<std::pair<std::string, std::optional<ServerFrame>>> cases = {
      {R"({"type":"hello","head_seq":7})", ServerFrame::kHello},
      {R"({"type":"event","event":{"seq":1},"extra":true})", ServerFrame::kEvent},
      {R"({"type":"event","event":null})", ServerFrame::kEvent},
      {R"({"type":"ping"}  )", ServerFrame::kPing},
      {R"({"type":"hello"})", std::nullopt},
      {R"({"type":"hello","head_seq":"7"})", std::nullopt},
      {R"({"type":"hello","head_seq":1.5})", std::nullopt},
      {R"({"type":"event"})", std::nullopt},
      {R"({"type":"party"})", std::nullopt},
      {R"({"event":1})", std::nullopt},
      {R"({"type":"ping"} x)", std::nullopt},
      {"not json", std::nullopt},
      {R"(["type","ping"])", std::nullopt},
      {R"({"type":"event","event":)" + std::string(129, '[') + std::string(129, ']') + "}", std::nullopt},
      {R"({"type":"event","event":)" + std::string(126, '[') + std::string(126, ']') + "}",
       ServerFrame::kEvent},
  };
  for (const auto& [text, frame] : cases) EXPECT_EQ(parse_server_frame(text), frame) << text;
}

TEST_F(LiveSyncTest, GreetsWithTheDeviceIdAndSendsTheThreeHeaders) {
  auto live = make(fast());
  start(*live, "dev \"1\"");
  ASSERT_TRUE(eventually([&] { return !received().empty(); }));
  EXPECT_EQ(received()[0].body, R"({"device_id":"dev \"1\"","type":"hello"})");
  const auto upgrade = upgrades().at(0);
  EXPECT_EQ(upgrade.target, "/v1/vault/live");
  EXPECT_EQ(upgrade.header("authorization"), "Bearer " + token_);
  EXPECT_EQ(upgrade.header("sec-websocket-protocol"), "noteloom-live-v1");
  EXPECT_EQ(upgrade.header("x-noteloom-device"), "dev \"1\"");
  live->stop();
  EXPECT_TRUE(log().empty());
}

TEST_F(LiveSyncTest, SendsAHeartbeatEveryPeriodAfterTheGreeting) {
  cloud_.script_live({{.hello = false, .frames = {R"({"type":"ping"})"}}});
  auto timings = fast();
  timings.heartbeat_period = 150ms;
  auto live = make(timings);
  start(*live);
  ASSERT_TRUE(eventually([&] { return received().size() >= 3; }));
  live->stop();
  const auto frames = received();
  EXPECT_EQ(frames[1].body, R"({"type":"pong"})");
  EXPECT_EQ(frames[2].body, R"({"type":"pong"})");
  EXPECT_GE(frames[1].at - frames[0].at, 140ms);
  EXPECT_GE(frames[2].at - frames[1].at, 100ms);
  EXPECT_LT(frames[2].at - frames[0].at, 600ms);
  EXPECT_EQ(probe_.calls(), 0);
}

TEST_F(LiveSyncTest, FailsWhenTheSubprotocolIsNotSelected) {
  cloud_.script_live({{.answer = Answer::kNoSubprotocol}});
  auto live = make(fast());
  start(*live);
  ASSERT_TRUE(eventually([&] { return !log().empty(); }));
  live->stop();
  EXPECT_EQ(log()[0],
            "[live-sync] disconnect: The service did not select the live channel's subprotocol "
            "\"noteloom-live-v1\".");
  EXPECT_TRUE(received().empty());
}

// Gaps between the connections the fake saw, against the waits they must at least have had.
void expect_gaps(const std::vector<FakeRequest>& upgrades,
                 const std::vector<std::chrono::milliseconds>& waits) {
  ASSERT_GT(upgrades.size(), waits.size());
  for (std::size_t i = 0; i < waits.size(); ++i) {
    const auto gap =
        std::chrono::duration_cast<std::chrono::milliseconds>(upgrades[i + 1].at - upgrades[i].at);
    EXPECT_GE(gap, waits[i] - 5ms) << "gap " << i;
    EXPECT_LT(gap, waits[i] + 100ms) << "gap " << i;
  }
}

TEST_F(LiveSyncTest, BacksOffOnFailuresAndResetsOnlyOnACleanEnd) {
  // Failures wait 40, 80, ... 240 ms (the last entry repeats); an accepted connection that then
  // drops continues the count; a clean close resets it and reconnects at once.
  std::vector<FakeLiveScript> scripts;
  for (Answer answer : {Answer::kNoSubprotocol, Answer::kAcceptThenDrop, Answer::kNoSubprotocol,
                        Answer::kNoSubprotocol, Answer::kNoSubprotocol, Answer::kNoSubprotocol,
                        Answer::kNoSubprotocol, Answer::kAcceptThenClose, Answer::kNoSubprotocol})
    scripts.push_back({.answer = answer, .times = 1});
  scripts.push_back({.answer = Answer::kNoAnswer});
  cloud_.script_live(std::move(scripts));
  auto live = make(fast());
  start(*live);
  ASSERT_TRUE(eventually([&] { return upgrades().size() >= 10; }));
  live->stop();
  expect_gaps(upgrades(), {40ms, 80ms, 120ms, 160ms, 200ms, 240ms, 240ms, 0ms, 40ms});
}

TEST_F(LiveSyncTest, ReconnectsAtOnceAfterEveryCleanClose) {
  cloud_.script_live({{.answer = Answer::kAcceptThenClose}});
  auto timings = fast();
  timings.backoff = {0ms, 1s, 1s, 1s, 1s, 1s, 1s};
  auto live = make(timings);
  start(*live);
  EXPECT_TRUE(eventually([&] { return upgrades().size() >= 6; }, 900ms));
  live->stop();
  EXPECT_TRUE(log().empty());
}

TEST_F(LiveSyncTest, SkipsBadFramesSilentlyAndPassesOnANullEvent) {
  cloud_.script_live(
      {{.hello = false,
        .frames = {"not json", R"({"type":"party"})", R"({"type":"hello"})", R"({"type":"event"})",
                   R"({"type":"ping"})", R"({"type":"event","event":null})"}}});
  auto live = make(fast());
  start(*live);
  ASSERT_TRUE(eventually([&] { return notices_ == 1; }));
  std::this_thread::sleep_for(100ms);
  live->stop();
  EXPECT_EQ(probe_.calls(), 1);
  EXPECT_TRUE(log().empty());
}

TEST_F(LiveSyncTest, FoldsABurstIntoOneWaitingPass) {
  // The hello starts the catch-up pass; the burst arrives while it runs.
  cloud_.script_live({{.burst = 1000}});
  probe_.hold();
  auto live = make(fast());
  start(*live);
  ASSERT_TRUE(eventually([&] { return probe_.calls() == 1; }));
  std::this_thread::sleep_for(200ms);
  probe_.release();
  ASSERT_TRUE(eventually([&] { return notices_ == 2; }));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(probe_.calls(), 2);
  EXPECT_EQ(notices_, 2);
  live->stop();
}

TEST_F(LiveSyncTest, StopDropsTheWaitingPassAndLetsTheRunningOneFinish) {
  cloud_.script_live({{.burst = 1}});
  probe_.hold();
  auto live = make(fast());
  start(*live);
  ASSERT_TRUE(eventually([&] { return probe_.calls() == 1; }));
  std::this_thread::sleep_for(200ms);
  live->stop();
  probe_.release();
  ASSERT_TRUE(eventually([&] { return notices_ == 1; }));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(probe_.calls(), 1);
}

TEST_F(LiveSyncTest, StartTwiceKeepsOneLoopAndARestartUsesTheNewArguments) {
  auto live = make(fast());
  start(*live, "first");
  start(*live, "second");
  EXPECT_TRUE(live->running());
  EXPECT_EQ(LiveSync::running_channels(), 1u);
  ASSERT_TRUE(eventually([&] { return !received().empty(); }));
  std::this_thread::sleep_for(100ms);
  ASSERT_EQ(upgrades().size(), 1u);
  EXPECT_EQ(upgrades()[0].header("x-noteloom-device"), "first");
  live->stop();
  EXPECT_FALSE(live->running());
  EXPECT_EQ(LiveSync::running_channels(), 0u);
  start(*live, "second");
  ASSERT_TRUE(eventually([&] { return upgrades().size() == 2; }));
  EXPECT_EQ(upgrades()[1].header("x-noteloom-device"), "second");
  live->stop();
}

TEST_F(LiveSyncTest, ControlBytesInTheDeviceIdOrTokenReachNoServerAndNoLogCarriesTheToken) {
  auto live = make(fast());
  start(*live, "dev\n1");
  ASSERT_TRUE(eventually([&] { return log().size() >= 2; }));
  live->stop();
  EXPECT_EQ(
      log()[0],
      "[live-sync] disconnect: The X-Noteloom-Device header value holds a control character, which a request "
      "cannot carry.");

  {
    std::lock_guard lock(seen_->log_mutex);
    seen_->log.clear();
  }
  start(*live, "dev-1", "secret\ntoken");
  ASSERT_TRUE(eventually([&] { return !log().empty(); }));
  live->stop();
  for (const auto& line : log()) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
  EXPECT_TRUE(cloud_.requests().empty());
}

TEST_F(LiveSyncTest, TheEndOfTheProcessCanWaitForARunningPass) {
  probe_.hold();
  auto live = make(fast());
  start(*live);
  ASSERT_TRUE(eventually([&] { return probe_.calls() == 1; }));
  live->stop();
  EXPECT_FALSE(wait_for_live_passes(50ms));
  probe_.release();
  EXPECT_TRUE(wait_for_live_passes(3s));
  EXPECT_EQ(notices_, 1);
}

TEST_F(LiveSyncTest, GivesUpOnAnUpgradeThatIsNeverAnswered) {
  cloud_.script_live({{.answer = Answer::kNoAnswer}});
  auto timings = fast();
  timings.connect_timeout = 200ms;
  auto live = make(timings);
  start(*live);
  ASSERT_TRUE(eventually([&] { return !log().empty(); }));
  live->stop();
  EXPECT_EQ(log()[0],
            "[live-sync] disconnect: The live channel's connection attempt did not complete within 200 ms.");
  EXPECT_GE(upgrades().size(), 1u);
}

}  // namespace
}  // namespace noteloom::sync
