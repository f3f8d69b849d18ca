// The loopback HTTP server on its own, against raw sockets: it answers, refuses what is too large
// with the statuses the bridge has always used, lets a handler keep a connection for a stream,
// listens on 127.0.0.1 only, and stops cleanly with clients still connected.
#include "platform/loopback_http_server.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>

#include "support/raw_client.h"

namespace noteloom::platform {
namespace {

using testing::Client;
using testing::Reply;

// Answers "/echo" with the method, target and body it got, and opens a stream for "/stream",
// which the test then feeds.
class EchoHandler final : public LoopbackHandler {
 public:
  void serve(LoopbackRequest request, LoopbackExchange exchange) override {
    if (request.target == "/stream") {
      auto stream = exchange.open_stream("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n", 16);
      // Taken after the stream is open, so the lock covers just the handover of the pointer. The
      // notification wakes a test that is already waiting in stream().
      std::lock_guard lock(mutex_);
      stream_ = std::move(stream);
      opened_.notify_all();
      return;
    }
    exchange.respond(
        {200, {{"Content-Type", "text/plain"}}, request.method + " " + request.target + " " + request.body});
  }

  // The stream the client asked for; null when none came within a minute.
  std::shared_ptr<LoopbackStream> stream() {
    std::unique_lock lock(mutex_);
    // The predicate covers a stream that arrived before the wait began, as well as wake-ups
    // without a cause. On a timeout stream_ is still null, and the caller asserts on that.
    opened_.wait_for(lock, std::chrono::seconds(60), [this] { return stream_ != nullptr; });
    return stream_;
  }

 private:
  // Guards stream_, which serve() sets and the test's thread reads.
  std::mutex mutex_;
  std::condition_variable opened_;
  std::shared_ptr<LoopbackStream> stream_;
};

class LoopbackHttpServerTest : public ::testing::Test {
 protected:
  // No port is asked for in the options, so start() reports the one it got, and each test talks to
  // its own server there.
  void SetUp() override {
    auto port = server_.start();
    ASSERT_TRUE(port.ok()) << port.error();
    port_ = *port;
  }

  EchoHandler handler_;
  // Declared after handler_, which it is built with, and so destroyed first, while the handler
  // still exists. The name given here appears in the refusal texts below.
  LoopbackHttpServer server_{LoopbackOptions{.name = "the test server"}, handler_};
  std::uint16_t port_ = 0;
};

// Builds a request as raw text. Each line in `fields` must bring its own line ending, because it
// is inserted unchanged before the blank line. Content-Length is added just for a body that is not
// empty, which lets a test declare a length of its own without sending anything.
std::string request(std::string_view method, std::string_view target, std::string_view fields = "",
                    std::string_view body = "") {
  std::string text = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  text += fields;
  if (!body.empty()) text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return text + "\r\n" + std::string(body);
}

TEST_F(LoopbackHttpServerTest, AnswersRequestsOneAfterAnotherOnAConnection) {
  EXPECT_EQ(server_.port(), port_);
  Client client(port_);
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(client.send(request("GET", "/echo?a=1")));
  Reply first = client.read_reply();
  EXPECT_EQ(first.status, 200);
  // The space at the end is the separator that the handler puts before the body, which is empty
  // here.
  EXPECT_EQ(first.body, "GET /echo?a=1 ");
  // The handler gave the field as "Content-Type"; in the head that the client returns, the name is
  // in lower case.
  EXPECT_NE(first.head.find("content-type: text/plain\r\n"), std::string::npos);

  // The same connection is used again, so the first reply must have ended exactly where its length
  // said and the connection must have stayed open.
  ASSERT_TRUE(client.send(request("POST", "/echo", "", "the body")));
  Reply second = client.read_reply();
  EXPECT_EQ(second.status, 200);
  EXPECT_EQ(second.body, "POST /echo the body");
}

TEST_F(LoopbackHttpServerTest, RefusesHeadsAndBodiesOverTheLimits) {
  const std::string long_field = "X-Big: " + std::string(16 * 1024, 'b') + "\r\n";
  struct Case {
    std::string request;
    int status;
    std::string body;
  };
  // Each case goes just past a limit. The address is 16,385 characters against 16,384, and the
  // long field is 16,393 bytes with its name and line ending. The last request declares 65 MiB,
  // 68,157,440 bytes, but sends no body, so the refusal must come from the declared length alone.
  const std::vector<Case> cases = {
      {request("GET", "/" + std::string(16 * 1024, 'a')), 414,
       "The request address is longer than the 16 KiB the test server accepts."},
      {request("GET", "/", long_field), 431,
       "The request header fields are larger than the 16 KiB the test server accepts."},
      {request("POST", "/echo", "Content-Length: " + std::to_string(65ull * 1024 * 1024) + "\r\n"), 413,
       "The request body is larger than the 64 MiB the test server accepts."},
  };
  for (const auto& c : cases) {
    Client client(port_);
    ASSERT_TRUE(client.connected());
    // The result is not asserted: the server may refuse and close before it has taken the whole
    // request, and the reply is what counts.
    client.send(c.request);
    Reply reply = client.read_reply();
    EXPECT_EQ(reply.status, c.status) << c.body;
    EXPECT_EQ(reply.body, c.body);
    EXPECT_TRUE(client.closed_by_server()) << c.body;
  }
}

TEST_F(LoopbackHttpServerTest, AHandlerKeepsTheConnectionForAStream) {
  Client client(port_);
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(client.send(request("GET", "/stream")));
  auto stream = handler_.stream();
  ASSERT_NE(stream, nullptr);
  // Reads past the response head first, so that the next read starts with the first event.
  EXPECT_NE(client.read_through("\r\n\r\n").find("200 OK"), std::string::npos);
  EXPECT_TRUE(stream->send("data: one\n\n"));
  EXPECT_TRUE(stream->send("data: two\n\n"));
  // serve() has long returned, yet the stream still delivers. The two events arrive back to back,
  // exactly as they were sent, with no framing added between them.
  EXPECT_EQ(client.read_through("two\n\n"), "data: one\n\ndata: two\n\n");
  EXPECT_TRUE(stream->open());
}

TEST_F(LoopbackHttpServerTest, StopEndsConnectedClientsClosesThePortAndTheirStreams) {
  Client streaming(port_);
  Client idle(port_);
  ASSERT_TRUE(streaming.connected() && idle.connected());
  ASSERT_TRUE(streaming.send(request("GET", "/stream")));
  // Waits until the handler has opened the stream, so that stop() meets one client in mid-stream
  // and another that has sent nothing.
  auto stream = handler_.stream();
  ASSERT_NE(stream, nullptr);

  server_.stop();
  EXPECT_TRUE(streaming.closed_by_server());
  EXPECT_TRUE(idle.closed_by_server());
  // The handler's side keeps its pointer after the stop, so the object must remain usable and
  // report the end by returning false.
  EXPECT_FALSE(stream->open());
  EXPECT_FALSE(stream->send("data: late\n\n"));
  EXPECT_FALSE(Client(port_).connected());
  server_.stop();  // idempotent
}

TEST_F(LoopbackHttpServerTest, ListensOn127001Only) {
  const auto reaches = [&](const char* address) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port_);
    ::inet_pton(AF_INET, address, &to.sin_addr);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    ::close(fd);
    return connected;
  };
  EXPECT_TRUE(reaches("127.0.0.1"));
  EXPECT_FALSE(reaches("127.0.0.2"));  // another loopback address: not bound to every interface
}

TEST(LoopbackHttpServer, APortInUseIsAnError) {
  EchoHandler handler;
  LoopbackHttpServer first(LoopbackOptions{}, handler);
  auto port = first.start();
  ASSERT_TRUE(port.ok()) << port.error();
  // Asks for the port that the first server still holds, which is why `first` has to stay alive
  // until the end of the test.
  LoopbackHttpServer second(LoopbackOptions{.port = *port, .name = "the second server"}, handler);
  auto refused = second.start();
  ASSERT_FALSE(refused.ok());
  // rfind() with position 0 can match at the very start alone, so this is a prefix test; the
  // system's own reason follows and is left open. The name begins with a capital here because it
  // opens the sentence.
  EXPECT_EQ(refused.error().rfind(
                "The second server cannot listen on 127.0.0.1:" + std::to_string(*port) + ": ", 0),
            0u)
      << refused.error();
}

}  // namespace
}  // namespace noteloom::platform
