// The fake cloud's live channel: the WebSocket upgrade on /v1/vault/live, its greeting, and the
// announcement of every new change-feed entry.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "fake_cloud/fake_cloud.h"

namespace noteloom::testing {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::ip::tcp;

constexpr const char* kEmail = "ada@example.test";

class LiveChannel : public ::testing::Test {
 protected:
  void SetUp() override { cloud_.add_account({.email = kEmail, .password = "pw"}); }

  // Opens the channel with `token` and the live subprotocol; the handshake's error, if any.
  beast::error_code open(websocket::stream<tcp::socket>& ws, const std::string& token) {
    tcp::resolver resolver(io_);
    asio::connect(ws.next_layer(), resolver.resolve("127.0.0.1", std::to_string(cloud_.port())));
    ws.set_option(websocket::stream_base::decorator([token](websocket::request_type& request) {
      request.set(beast::http::field::authorization, "Bearer " + token);
      request.set(beast::http::field::sec_websocket_protocol, "noteloom-live-v1");
      request.set("X-Noteloom-Device", "dev-1");
    }));
    beast::error_code ec;
    ws.handshake(response_, "127.0.0.1", "/v1/vault/live", ec);
    return ec;
  }

  Json read_frame(websocket::stream<tcp::socket>& ws) {
    beast::flat_buffer buffer;
    ws.read(buffer);
    return Json::parse(beast::buffers_to_string(buffer.data()));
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

}  // namespace
}  // namespace noteloom::testing
