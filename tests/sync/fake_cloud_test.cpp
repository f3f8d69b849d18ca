// The fake cloud service itself: routing, recording and scripted replies, seen through the real
// HTTP client that the cloud client uses.
#include <gtest/gtest.h>

#include <thread>

#include "fake_cloud/fake_cloud.h"
#include "sync/api/api_client.h"
#include "sync/api/http_client.h"

namespace noteloom::sync {
namespace {

using testing::FakeCloud;
using testing::FakeRequest;
using testing::FakeResponse;

HttpResponse send(const std::string& method, const std::string& url,
                  std::optional<std::string> body = std::nullopt) {
  auto http = HttpClient::create({});
  EXPECT_TRUE(http.ok());
  HttpRequest request;
  request.method = method;
  request.url = url;
  request.body = std::move(body);
  request.headers.push_back({"X-Trace", "t-1"});
  auto response = (*http)->send(request);
  EXPECT_TRUE(response.ok()) << response.error().display_text();
  return response.ok() ? *response : HttpResponse{};
}

TEST(FakeCloud, RoutesByMethodAndPathNewestFirst) {
  FakeCloud cloud;
  cloud.on("GET", "/a", FakeResponse::raw(200, "first", "text/plain"));
  cloud.on_prefix("*", "/a", [](const FakeRequest& r) {
    return FakeResponse::raw(201, "prefix " + r.path, "text/plain");
  });
  cloud.on("PUT", "/a", FakeResponse::raw(202, "put", "text/plain"));

  EXPECT_EQ(send("PUT", cloud.url("/a")).body, "put");
  EXPECT_EQ(send("GET", cloud.url("/a/b?x=1")).body, "prefix /a/b");
  EXPECT_EQ(send("GET", cloud.url("/a")).body, "prefix /a");  // the newer prefix route wins
  cloud.on("GET", "/a", FakeResponse::raw(203, "replaced", "text/plain"));
  auto replaced = send("GET", cloud.url("/a"));
  EXPECT_EQ(replaced.status, 203);
  EXPECT_EQ(replaced.body, "replaced");

  auto unrouted = send("DELETE", cloud.url("/nowhere"));
  EXPECT_EQ(unrouted.status, 404);
  EXPECT_EQ(unrouted.body, R"({"error":"no route"})");
}

TEST(FakeCloud, RecordsEveryRequest) {
  FakeCloud cloud;
  cloud.on("POST", "/p", FakeResponse::json(Json::object()));
  send("POST", cloud.url("/p?q=1&r=%20"), R"({"k":"v"})");
  send("GET", cloud.url("/unrouted"));
  auto seen = cloud.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/p?q=1&r=%20");
  EXPECT_EQ(seen[0].path, "/p");
  EXPECT_EQ(seen[0].query, "q=1&r=%20");
  EXPECT_EQ(seen[0].body, R"({"k":"v"})");
  EXPECT_EQ(seen[0].header("X-TRACE"), "t-1");
  EXPECT_EQ(seen[1].path, "/unrouted");
  cloud.clear_requests();
  EXPECT_TRUE(cloud.requests().empty());
}

TEST(FakeCloud, FailingHandlerAnswers500) {
  FakeCloud cloud;
  cloud.on("GET", "/x", [](const FakeRequest&) -> FakeResponse { throw std::runtime_error("bad script"); });
  auto reply = send("GET", cloud.url("/x"));
  EXPECT_EQ(reply.status, 500);
  EXPECT_NE(reply.body.find("bad script"), std::string::npos);
}

TEST(FakeCloud, OneClientServesManyThreadsAtOnce) {
  FakeCloud cloud;
  cloud.on("GET", "/auth/session", FakeResponse::json({{"user", {{"id", "u"}, {"email", "e"}}}}));
  auto client = ApiClient::create(cloud.base_url(), "tok");
  ASSERT_TRUE(client.ok());
  std::atomic<int> succeeded{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, copy = *client] {
      for (int i = 0; i < 10; ++i) {
        if (copy.whoami().ok()) ++succeeded;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(succeeded.load(), 80);
  EXPECT_EQ(cloud.requests().size(), 80u);
}

}  // namespace
}  // namespace noteloom::sync

namespace noteloom::sync {
namespace {

TEST(FakeCloud, ControlRoutesSeedFilesGivenAsBase64) {
  testing::FakeCloud cloud;
  cloud.add_account({.email = "ada@example.test", .password = "pw", .access_key = "k", .name = "Ada"});
  const auto seed = [&](const std::string& path, const std::string& base64) {
    return send("POST", cloud.url("/__fake/files"),
                Json{{"email", "ada@example.test"}, {"path", path}, {"content_base64", base64}}.dump());
  };
  EXPECT_EQ(seed("_assets/one.bin", "AP8=").status, 200);  // one byte of padding
  EXPECT_EQ(seed("_assets/two.bin", "AP8A/w==").status, 200);
  EXPECT_EQ(seed("_assets/none.bin", "").status, 200);
  for (const char* refused : {"AP8", "AP8*", "A==="})
    EXPECT_EQ(seed("_assets/bad.bin", refused).status, 400) << refused;

  auto client = ApiClient::create(cloud.base_url(), cloud.issue_device_token("ada@example.test", "dev-1"),
                                  ApiTimeouts{std::chrono::milliseconds(5000)});
  ASSERT_TRUE(client.ok());
  const std::pair<const char*, std::string> expected[] = {
      {"_assets/one.bin", std::string("\x00\xff", 2)},
      {"_assets/two.bin", std::string("\x00\xff\x00\xff", 4)},
      {"_assets/none.bin", std::string()},
  };
  for (const auto& [path, bytes] : expected) {
    auto file = client->read_file(path);
    ASSERT_TRUE(file.ok() && file->has_value()) << path;
    EXPECT_EQ((*file)->file.size_bytes, static_cast<std::int64_t>(bytes.size())) << path;
    EXPECT_EQ((*file)->file.content_hash, testing::FakeCloud::sha256_hex(bytes)) << path;
  }
}

}  // namespace
}  // namespace noteloom::sync
