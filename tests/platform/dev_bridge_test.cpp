// The development bridge against raw sockets, as a hostile caller would use it: heads judged before
// bodies, bounded bodies and heads, deadlines for heads and idle connections, and a connection
// limit that still answers a prompt client; and what browsers and tests rely on keeps working.
#include "platform/dev_bridge.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <optional>
#include <thread>
#include <utility>

#include "lib/command.h"
#include "lib/reply_text.h"
#include "support/brotli_text.h"
#include "support/raw_client.h"
#include "support/running_bridge.h"
#include "support/temp_dir.h"

namespace noteloom::platform {
namespace {

using namespace std::chrono_literals;

constexpr const char* kToken = "bridge-test-token";
constexpr const char* kIndexPage = "<!doctype html><title>NoteLoom</title>";
constexpr std::size_t kMiB = 1024 * 1024;

using noteloom::testing::brotli;
using noteloom::testing::Client;
using noteloom::testing::Reply;

// The resident memory of this process, in KiB.
long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

class DevBridgeTest : public ::testing::Test {
 protected:
  DevBridgeTest() : index_(brotli(kIndexPage)), entries_{{"/index.html", index_.data(), index_.size()}} {
    table_.add({"bridge_echo", CommandMode::kSync, [](const CommandCall& call) -> CommandReply {
                  auto text = call.required<std::string>("text");
                  if (!text) return text.failure();
                  return Json(*text);
                }});
  }

  void start(std::chrono::milliseconds head_timeout = 10s) {
    bridge_.emplace(
        table_, noteloom::testing::RunningBridge::Options{kToken, stores_.path(), entries_, head_timeout});
    auto port = bridge_->start();
    ASSERT_TRUE(port.ok()) << port.error();
    port_ = *port;
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

  // A request addressed to the bridge; a POST declares its body's length.
  std::string request(std::string_view method, std::string_view target, std::string_view fields = "",
                      std::string_view body = "") const {
    std::string text =
        std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: " + host() + "\r\n";
    text += fields;
    if (method == "POST") text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return text + "\r\n" + std::string(body);
  }

  std::string echo_request(std::string_view text) const {
    return request("POST", "/ipc/bridge_echo", std::string("Authorization: Bearer ") + kToken + "\r\n",
                   Json{{"text", text}}.dump());
  }

  Client connect() const { return Client(port_); }

  // One request on a connection of its own; no answer when the connection failed.
  Reply exchange(std::string_view text) const {
    Client client = connect();
    if (!client.connected() || !client.send(text)) return Reply{};
    return client.read_reply();
  }

  testing::TempDir stores_{"bridge"};
  std::vector<std::uint8_t> index_;
  std::vector<WebAssetEntry> entries_;
  CommandTable table_;
  std::optional<noteloom::testing::RunningBridge> bridge_;
  std::uint16_t port_ = 0;
};

TEST_F(DevBridgeTest, TokenWaysPagesCommandsAndShellOperations) {
  start();
  const std::string bearer = std::string("Authorization: Bearer ") + kToken + "\r\n";
  const std::string cookie = std::string("Cookie: theme=dark; noteloom_bridge_token=") + kToken + "\r\n";
  const std::string echo = R"({"text":"hi"})";
  struct Case {
    std::string request;
    int status;
    std::string body;
    bool sets_cookie;
  };
  const Case cases[] = {
      {request("POST", "/ipc/bridge_echo", bearer, echo), 200, R"({"ok":"hi"})", false},
      {request("POST", std::string("/ipc/bridge_echo?token=") + kToken, "", echo), 200, R"({"ok":"hi"})",
       false},
      {request("POST", "/ipc/bridge_echo", cookie, echo), 200, R"({"ok":"hi"})", false},
      {request("POST", "/ipc/bridge_echo", bearer + "Origin: http://" + host() + "\r\n", echo), 200,
       R"({"ok":"hi"})", false},
      {request("POST", "/ipc/bridge_echo", bearer, "{"), 200,
       R"({"error":"The request body of bridge_echo is not valid JSON."})", false},
      {request("POST", "/ipc/bridge_echo", "", echo), 401,
       R"({"error":"This request needs the bridge's token."})", false},
      {request("POST", "/ipc/bridge_echo", "Authorization: Bearer bridge-test-tokeN\r\n", echo), 401,
       R"({"error":"This request needs the bridge's token."})", false},
      {request("GET", "/ipc/bridge_echo", bearer), 405, R"({"error":"Commands are sent with POST."})", false},
      {request("POST", "/ipc/bridge_echo", bearer + "Origin: http://evil.example\r\n", echo), 403,
       R"({"error":"Commands are accepted only from the bridge's own pages."})", false},
      {"GET / HTTP/1.1\r\nHost: evil.example:" + std::to_string(port_) + "\r\n" + bearer + "\r\n", 403,
       "The bridge answers only requests addressed to 127.0.0.1.", false},
      {request("GET", "/"), 401, "This request needs the bridge's token.", false},
      {request("GET", std::string("/?token=") + kToken), 200, kIndexPage, true},
      {request("GET", "/notes/today", cookie), 200, kIndexPage, false},
      {request("POST", "/", bearer), 405, "Only GET is served here.", false},
      {request("POST", "/ipc/shell:dialog%7Copen", bearer, "{}"), 200,
       R"({"error":"Native file dialogs are not available in the development bridge; pick files in the NoteLoom window instead."})",
       false},
  };
  for (const Case& c : cases) {
    const Reply reply = exchange(c.request);
    EXPECT_EQ(reply.status, c.status) << c.request;
    EXPECT_EQ(reply.body, c.body) << c.request;
    EXPECT_EQ(reply.head.find(std::string("set-cookie: noteloom_bridge_token=") + kToken +
                              "; path=/; httponly") != std::string::npos,
              c.sets_cookie)
        << c.request;
  }
}

TEST_F(DevBridgeTest, AReplyInPartsArrivesAsOneBodyAndTheConnectionGoesOn) {
  // A list of 300 texts of up to 12 KB, one part each: far more than one write takes.
  std::string expected = "{\"ok\":[";
  TextParts parts = {"["};
  for (int i = 0; i < 300; ++i) {
    parts.push_back((i > 0 ? ",\"" : "\"") +
                    std::string(static_cast<std::size_t>(i) * 40, static_cast<char>('a' + i % 26)) + "\"");
    expected += parts.back();
  }
  parts.emplace_back("]");
  expected += "]}";
  table_.add({"bridge_parts", CommandMode::kSync,
              [parts](const CommandCall&) -> CommandReply { return prepared_json(parts); }});
  start();
  Client client = connect();
  ASSERT_TRUE(client.connected());
  const std::string bearer = std::string("Authorization: Bearer ") + kToken + "\r\n";
  ASSERT_TRUE(client.send(request("POST", "/ipc/bridge_parts", bearer, "{}")));
  const Reply whole = client.read_reply();
  EXPECT_EQ(whole.status, 200);
  EXPECT_NE(whole.head.find("\r\ncontent-length: " + std::to_string(expected.size()) + "\r\n"),
            std::string::npos);
  EXPECT_EQ(whole.body, expected);

  ASSERT_TRUE(client.send(echo_request("after")));
  EXPECT_EQ(client.read_reply().body, R"({"ok":"after"})");
}

TEST_F(DevBridgeTest, RefusesFromTheHeadBeforeAnyBodyArrives) {
  start();
  exchange(echo_request("warm up"));
  const std::string body_fields = "Content-Type: application/json\r\nContent-Length: 100000000\r\n";
  struct Case {
    std::string head;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"POST /ipc/bridge_echo HTTP/1.1\r\nHost: " + host() + "\r\n" + body_fields + "\r\n", 401,
       R"({"error":"This request needs the bridge's token."})"},
      {"POST /ipc/bridge_echo HTTP/1.1\r\nHost: evil.example\r\nAuthorization: Bearer " +
           std::string(kToken) + "\r\n" + body_fields + "\r\n",
       403, "The bridge answers only requests addressed to 127.0.0.1."},
      {"POST /ipc/bridge_echo HTTP/1.1\r\nHost: " + host() +
           "\r\nOrigin: http://evil.example\r\nAuthorization: Bearer " + kToken + "\r\n" + body_fields +
           "\r\n",
       403, R"({"error":"Commands are accepted only from the bridge's own pages."})"},
      {"POST /ipc/bridge_echo HTTP/1.1\r\nHost: " + host() + "\r\nAuthorization: Bearer " + kToken + "\r\n" +
           body_fields + "\r\n",
       413, R"({"error":"The request body is larger than the 64 MiB the bridge accepts."})"},
  };
  const std::string some_body(kMiB, '7');
  const long before = resident_kib();
  for (const Case& c : cases) {
    Client client = connect();
    ASSERT_TRUE(client.send(c.head));
    const Reply reply = client.read_reply();  // nothing of the declared body has been sent
    EXPECT_EQ(reply.status, c.status) << c.head;
    EXPECT_EQ(reply.body, c.body) << c.head;
    EXPECT_NE(reply.head.find("connection: close"), std::string::npos) << c.head;
    // What a client sends after its refusal is dropped, not kept.
    for (int i = 0; i < 16 && client.send(some_body); ++i) {
    }
  }
  EXPECT_LT(resident_kib() - before, 8 * 1024);
}

TEST_F(DevBridgeTest, BodiesUpToTheLimitAreReadAndLargerOnesRefused) {
  start();
  struct Case {
    std::size_t text_size;
    bool chunked;
    bool expect_continue;
    int status;
  };
  const Case cases[] = {
      {4 * kMiB, false, false, 200},  // an attachment chunk's size as JSON numbers
      {kMiB, true, false, 200},
      {kMiB, false, true, 200},
      {65 * kMiB, true, false, 413},  // no declared length: refused while reading
  };
  for (const Case& c : cases) {
    const std::string text(c.text_size, 'x');
    const std::string body = R"({"text":")" + text + R"("})";
    std::string head =
        "POST /ipc/bridge_echo HTTP/1.1\r\nHost: " + host() + "\r\nAuthorization: Bearer " + kToken + "\r\n";
    head += c.chunked ? "Transfer-Encoding: chunked\r\n"
                      : "Content-Length: " + std::to_string(body.size()) + "\r\n";
    if (c.expect_continue) head += "Expect: 100-continue\r\n";
    Client client = connect();
    ASSERT_TRUE(client.send(head + "\r\n"));
    if (c.expect_continue) {
      EXPECT_EQ(client.read_reply().status, 100);
    }
    if (c.chunked) {
      for (std::size_t at = 0; at < body.size(); at += kMiB) {
        const std::string_view piece = std::string_view(body).substr(at, kMiB);
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        if (!client.send(size) || !client.send(piece) || !client.send("\r\n")) break;
      }
      client.send("0\r\n\r\n");
    } else {
      ASSERT_TRUE(client.send(body));
    }
    const Reply reply = client.read_reply();
    ASSERT_EQ(reply.status, c.status) << c.text_size << (c.chunked ? " chunked" : "");
    if (c.status == 200) {
      EXPECT_EQ(reply.body, Json({{"ok", text}}).dump());
    } else {
      EXPECT_EQ(reply.body, R"({"error":"The request body is larger than the 64 MiB the bridge accepts."})");
    }
  }
}

TEST_F(DevBridgeTest, OversizeHeadsGetStatusesNotResets) {
  start();
  const std::string bearer = std::string("Authorization: Bearer ") + kToken + "\r\n";
  std::string many_fields;
  for (int i = 0; i < 200; ++i)
    many_fields += "X-Field-" + std::to_string(i) + ": " + std::string(100, 'f') + "\r\n";
  struct Case {
    std::string request;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {request("GET", "/" + std::string(16 * 1024, 'a'), bearer), 414,
       "The request address is longer than the 16 KiB the bridge accepts."},
      {request("GET", "/", bearer + "X-Big: " + std::string(16 * 1024, 'b') + "\r\n"), 431,
       "The request header fields are larger than the 16 KiB the bridge accepts."},
      {request("GET", "/" + std::string(20 * 1024, 'a'), bearer + many_fields), 414,
       "The request address is longer than the 16 KiB the bridge accepts."},
      {request("GET", "/", bearer + many_fields), 431,
       "The request header fields are larger than the 16 KiB the bridge accepts."},
  };
  for (const Case& c : cases) {
    Client client = connect();
    client.send(c.request);
    const Reply reply = client.read_reply();
    EXPECT_EQ(reply.status, c.status) << c.request.substr(0, 40);
    EXPECT_EQ(reply.body, c.body) << c.request.substr(0, 40);
  }
  // A head just under the limit is served.
  EXPECT_EQ(exchange(request("GET", "/" + std::string(12 * 1024, 'a'), bearer)).status, 200);
}

TEST_F(DevBridgeTest, KeptAliveUntilIdleAndHeadsHaveADeadline) {
  start(200ms);
  Client kept = connect();
  for (const char* text : {"one", "two"}) {
    ASSERT_TRUE(kept.send(echo_request(text)));
    EXPECT_EQ(kept.read_reply().body, Json({{"ok", text}}).dump());
  }
  // A refusal that left no body unread keeps the connection.
  ASSERT_TRUE(kept.send(request("GET", "/")));
  EXPECT_EQ(kept.read_reply().status, 401);
  ASSERT_TRUE(kept.send(echo_request("three")));
  EXPECT_EQ(kept.read_reply().body, R"({"ok":"three"})");

  Client silent = connect();
  Client half_head = connect();
  ASSERT_TRUE(half_head.send("POST /ipc/bridge_echo HTTP/1.1\r\nHost: "));
  EXPECT_TRUE(kept.closed_by_server());
  EXPECT_TRUE(silent.closed_by_server());
  EXPECT_TRUE(half_head.closed_by_server());
}

TEST_F(DevBridgeTest, EventsOutliveTheHeadDeadline) {
  start(200ms);
  Client events = connect();
  ASSERT_TRUE(events.send(request("GET", std::string("/events?token=") + kToken)));
  const std::string head = events.read_through(": connected\n\n");
  EXPECT_EQ(head.rfind("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n", 0), 0u) << head;
  std::this_thread::sleep_for(600ms);  // three head deadlines
  bridge_->bridge().emit("vault-changed", Json{{"path", "a.md"}});
  EXPECT_EQ(events.read_through("\n\n"), "event: vault-changed\ndata: {\"path\":\"a.md\"}\n\n");
}

// Enough descriptors for `clients` connections of this process and the bridge's own.
bool allow_descriptors(std::size_t clients) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  const rlim_t wanted = clients + 1024;
  if (limit.rlim_cur >= wanted) return true;
  limit.rlim_cur = std::min(wanted, limit.rlim_max);
  return ::setrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur >= wanted;
}

// Opens `count` connections; every other one sends half a head and stops.
std::vector<Client> half_open(std::uint16_t port, std::size_t count) {
  std::vector<Client> clients;
  for (std::size_t i = 0; i < count; ++i) {
    Client client(port);
    if (!client.connected()) break;
    if (i % 2 == 1) client.send("GET / HTTP/1.1\r\nHost: 127.0.0.1");
    clients.push_back(std::move(client));
  }
  return clients;
}

TEST_F(DevBridgeTest, HalfOpenFloodLeavesAPromptClientAnswered) {
  constexpr std::size_t kFlood = 2000;
  if (!allow_descriptors(kFlood)) GTEST_SKIP() << "this process cannot open " << kFlood << " sockets";
  start(60s);  // only the connection limit can close the flood within this test
  std::vector<Client> flood = half_open(port_, kFlood);
  ASSERT_EQ(flood.size(), kFlood);

  for (const char* text : {"first", "second", "third"}) {
    Reply reply;
    for (int attempt = 0; attempt < 3 && reply.status != 200; ++attempt) reply = exchange(echo_request(text));
    EXPECT_EQ(reply.body, Json({{"ok", text}}).dump());
  }
  // The bridge keeps at most 256 connections: the rest of the flood is closed, well before its
  // head deadline.
  std::size_t closed = 0;
  for (int pass = 0; pass < 500 && closed < kFlood - 256; ++pass) {
    closed = static_cast<std::size_t>(
        std::count_if(flood.begin(), flood.end(), [](Client& c) { return c.ended_now(); }));
    if (closed < kFlood - 256) std::this_thread::sleep_for(20ms);
  }
  EXPECT_GE(closed, kFlood - 256);
}

TEST_F(DevBridgeTest, HalfOpenConnectionsCloseAtTheHeadDeadline) {
  constexpr std::size_t kConnections = 300;
  if (!allow_descriptors(kConnections))
    GTEST_SKIP() << "this process cannot open " << kConnections << " sockets";
  start(200ms);
  std::vector<Client> waiting = half_open(port_, kConnections);
  ASSERT_EQ(waiting.size(), kConnections);
  EXPECT_EQ(exchange(echo_request("still here")).body, R"({"ok":"still here"})");
  std::size_t closed = 0;
  for (Client& client : waiting) closed += client.closed_by_server() ? 1 : 0;
  EXPECT_EQ(closed, kConnections);
}

}  // namespace
}  // namespace noteloom::platform
