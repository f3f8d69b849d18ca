// The fake cloud's live channel: the WebSocket upgrade on /v1/vault/live, its greeting, the
// announcement of every new change-feed entry, and the scripted answers.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "fake_cloud/fake_cloud.h"
#include "support/raw_client.h"

namespace noteloom::testing {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::ip::tcp;
using Answer = FakeLiveScript::Answer;

constexpr const char* kEmail = "ada@example.test";

class LiveChannel : public ::testing::Test {
 protected:
  void SetUp() override { cloud_.add_account({.email = kEmail, .password = "pw"}); }

  // Connects `ws` and sets the upgrade's headers.
  void prepare(websocket::stream<tcp::socket>& ws, const std::string& token) {
    tcp::resolver resolver(io_);
    asio::connect(ws.next_layer(), resolver.resolve("127.0.0.1", std::to_string(cloud_.port())));
    ws.set_option(websocket::stream_base::decorator([token](websocket::request_type& request) {
      request.set(beast::http::field::authorization, "Bearer " + token);
      request.set(beast::http::field::sec_websocket_protocol, "noteloom-live-v1");
      request.set("X-Noteloom-Device", "dev-1");
    }));
  }

  // Opens the channel with `token` and the live subprotocol; the handshake's error, if any.
  beast::error_code open(websocket::stream<tcp::socket>& ws, const std::string& token) {
    prepare(ws, token);
    beast::error_code ec;
    ws.handshake(response_, "127.0.0.1", "/v1/vault/live", ec);
    return ec;
  }

  Json read_frame(websocket::stream<tcp::socket>& ws) { return Json::parse(read_text(ws)); }

  std::string read_text(websocket::stream<tcp::socket>& ws) {
    beast::flat_buffer buffer;
    ws.read(buffer);
    return beast::buffers_to_string(buffer.data());
  }

  // The error that ends reading on an open channel.
  beast::error_code read_end(websocket::stream<tcp::socket>& ws) {
    beast::flat_buffer buffer;
    beast::error_code ec;
    while (!ec) ws.read(buffer, ec);
    return ec;
  }

  // The live-channel upgrades the fake received.
  std::vector<FakeRequest> upgrades() {
    std::vector<FakeRequest> out;
    for (auto& request : cloud_.requests()) {
      if (request.method == "GET" && request.path == "/v1/vault/live") out.push_back(std::move(request));
    }
    return out;
  }

  FakeCloud cloud_;
  asio::io_context io_;
  websocket::response_type response_;
};

TEST_F(LiveChannel, GreetsWithTheHeadAndAnnouncesNewChanges) {
  cloud_.add_page(kEmail, {.path = "a.md", .content = "a"});
  const std::string token = cloud_.issue_device_token(kEmail, "dev-1");
  websocket::stream<tcp::socket> ws(io_);
  ASSERT_FALSE(open(ws, token));
  EXPECT_EQ(response_[beast::http::field::sec_websocket_protocol], "noteloom-live-v1");
  EXPECT_EQ(read_frame(ws), (Json{{"type", "hello"}, {"head_seq", 1}}));

  ws.write(asio::buffer(std::string(R"({"device_id":"dev-1","type":"hello"})")));
  const auto seq = cloud_.push_change(kEmail, {.op = "delete", .path = "a.md"});
  const Json frame = read_frame(ws);
  EXPECT_EQ(frame["type"], "event");
  EXPECT_EQ(frame["event"]["seq"], seq);
  EXPECT_EQ(frame["event"]["op"], "delete");
  EXPECT_EQ(cloud_.live_connections(), 1u);

  // The client's frames are recorded as the server reads them.
  bool greeted = false;
  for (int i = 0; i < 200 && !greeted; ++i) {
    for (const auto& request : cloud_.requests()) {
      if (request.method == "WS" && request.body == R"({"device_id":"dev-1","type":"hello"})") greeted = true;
    }
    if (!greeted) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(greeted);

  ws.close(websocket::close_code::normal);
  for (int i = 0; i < 200 && cloud_.live_connections() != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(cloud_.live_connections(), 0u);
}

TEST_F(LiveChannel, RefusesAnUnknownTokenAndOnlyAnnouncesTheAccountsOwnChanges) {
  websocket::stream<tcp::socket> refused(io_);
  EXPECT_EQ(open(refused, "no-such-token"), websocket::error::upgrade_declined);
  EXPECT_EQ(response_.result_int(), 401);

  cloud_.add_account({.email = "other@example.test", .password = "pw"});
  websocket::stream<tcp::socket> ws(io_);
  ASSERT_FALSE(open(ws, cloud_.issue_device_token(kEmail, "dev-1")));
  EXPECT_EQ(read_frame(ws)["head_seq"], 0);
  cloud_.push_change("other@example.test", {.path = "theirs.md"});
  cloud_.push_change(kEmail, {.path = "mine.md"});
  EXPECT_EQ(read_frame(ws)["event"]["path"], "mine.md");
}

TEST_F(LiveChannel, ScriptedAnswersEndTheConnectionAsAsked) {
  const std::string token = cloud_.issue_device_token(kEmail, "dev-1");
  struct Case {
    Answer answer;
    bool subprotocol;
    bool clean;  // the client reads a close frame
  };
  for (const Case& c :
       {Case{Answer::kAcceptThenClose, true, true}, Case{Answer::kAcceptThenDrop, true, false},
        Case{Answer::kNoSubprotocol, false, false}}) {
    SCOPED_TRACE(static_cast<int>(c.answer));
    cloud_.script_live({{.answer = c.answer}});
    websocket::stream<tcp::socket> ws(io_);
    ASSERT_FALSE(open(ws, token));
    EXPECT_EQ(response_.count(beast::http::field::sec_websocket_protocol), c.subprotocol ? 1u : 0u);
    ws.write(asio::buffer(std::string(R"({"device_id":"dev-1","type":"hello"})")));
    const beast::error_code end = read_end(ws);
    EXPECT_EQ(end == websocket::error::closed, c.clean) << end.message();
  }
  EXPECT_EQ(cloud_.live_connections(), 0u);
}

TEST_F(LiveChannel, AnUpgradeScriptedNoAnswerGetsNone) {
  cloud_.script_live({{.answer = Answer::kNoAnswer}});
  websocket::stream<tcp::socket> ws(io_);
  prepare(ws, cloud_.issue_device_token(kEmail, "dev-1"));
  bool answered = false;
  ws.async_handshake(response_, "127.0.0.1", "/v1/vault/live", [&](beast::error_code) { answered = true; });
  io_.run_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(answered);
  EXPECT_EQ(upgrades().size(), 1u);
  EXPECT_EQ(cloud_.live_connections(), 0u);
  beast::error_code ignored;
  ws.next_layer().close(ignored);
  io_.restart();
  io_.run();
}

TEST_F(LiveChannel, ScriptedFramesAndBurstsFollowTheGreeting) {
  cloud_.add_page(kEmail, {.path = "a.md", .content = "a"});
  const std::string token = cloud_.issue_device_token(kEmail, "dev-1");
  const std::vector<std::string> frames = {"not json", R"({"type":"party"})",
                                           R"({"type":"event","event":null})"};
  cloud_.script_live({{.frames = frames, .burst = 3, .times = 1}, {.hello = false, .frames = {"x"}}});

  websocket::stream<tcp::socket> first(io_);
  ASSERT_FALSE(open(first, token));
  EXPECT_EQ(read_text(first), R"({"head_seq":1,"type":"hello"})");
  for (const auto& frame : frames) EXPECT_EQ(read_text(first), frame);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(read_text(first), R"({"event":{"seq":1},"type":"event"})");
  // A scripted connection is still the account's channel: new changes are announced on it.
  cloud_.push_change(kEmail, {.path = "b.md"});
  EXPECT_EQ(read_frame(first)["event"]["path"], "b.md");

  // The last script has no count: it serves every later connection.
  for (int i = 0; i < 2; ++i) {
    websocket::stream<tcp::socket> later(io_);
    ASSERT_FALSE(open(later, token));
    EXPECT_EQ(read_text(later), "x");
  }
  cloud_.script_live({});
  websocket::stream<tcp::socket> plain(io_);
  ASSERT_FALSE(open(plain, token));
  EXPECT_EQ(read_frame(plain), (Json{{"type", "hello"}, {"head_seq", 2}}));
}

TEST_F(LiveChannel, ScriptsTakeConnectionsInOrderAndLeaveRefusalsToTheService) {
  const std::string token = cloud_.issue_device_token(kEmail, "dev-1");
  cloud_.script_live(
      {{.answer = Answer::kAcceptThenClose, .times = 2}, {.answer = Answer::kAcceptThenDrop, .times = 1}});
  websocket::stream<tcp::socket> refused(io_);
  EXPECT_EQ(open(refused, "no-such-token"), websocket::error::upgrade_declined);
  EXPECT_EQ(response_.result_int(), 401);

  std::vector<bool> clean;
  for (int i = 0; i < 3; ++i) {
    websocket::stream<tcp::socket> ws(io_);
    ASSERT_FALSE(open(ws, token));
    clean.push_back(read_end(ws) == websocket::error::closed);
  }
  websocket::stream<tcp::socket> plain(io_);
  ASSERT_FALSE(open(plain, token));
  EXPECT_EQ(read_frame(plain)["type"], "hello");
  EXPECT_EQ(clean, (std::vector<bool>{true, true, false}));
}

TEST(FakeLiveScriptJson, ReadsEveryMemberAndRefusesWrongOnes) {
  const auto script = FakeLiveScript::from_json(
      Json::parse(R"({"answer":"no-subprotocol","hello":false,"frames":["a","b"],"burst":5,"times":2})"));
  EXPECT_EQ(script.answer, Answer::kNoSubprotocol);
  EXPECT_FALSE(script.hello);
  EXPECT_EQ(script.frames, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(script.burst, 5u);
  EXPECT_EQ(script.times, 2);
  const auto plain = FakeLiveScript::from_json(Json::object());
  EXPECT_EQ(plain.answer, Answer::kAccept);
  EXPECT_TRUE(plain.hello);
  EXPECT_FALSE(plain.times);
  for (const char* bad :
       {R"([])", R"({"answer":"wave"})", R"({"answer":1})", R"({"frames":[1]})", R"({"burst":"many"})",
        R"({"burst":-1})", R"({"burst":1000001})", R"({"times":0})", R"({"hello":"yes"})"}) {
    EXPECT_THROW(FakeLiveScript::from_json(Json::parse(bad)), std::invalid_argument) << bad;
  }
}

TEST_F(LiveChannel, TheControlRouteScriptsTheNextConnections) {
  const auto control = [this](const std::string& body) {
    Client client(cloud_.port());
    client.send(
        "POST /__fake/live HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
        "Content-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body);
    return client.read_reply();
  };
  EXPECT_EQ(control(R"({"scripts":{"answer":"accept"}})").status, 400);
  const Reply refused = control(R"({"scripts":[{"answer":"wave"}]})");
  EXPECT_EQ(refused.status, 400);
  EXPECT_NE(refused.body.find("wave"), std::string::npos) << refused.body;
  ASSERT_EQ(control(R"({"scripts":[{"hello":false,"frames":["scripted"]}]})").status, 200);

  websocket::stream<tcp::socket> ws(io_);
  ASSERT_FALSE(open(ws, cloud_.issue_device_token(kEmail, "dev-1")));
  EXPECT_EQ(read_text(ws), "scripted");
}

}  // namespace
}  // namespace noteloom::testing
