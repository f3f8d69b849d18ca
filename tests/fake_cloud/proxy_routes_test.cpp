// The fake cloud's documents and archives route families, driven through their control routes as
// the end-to-end tests drive them.
#include <gtest/gtest.h>

#include <algorithm>

#include "fake_cloud/fake_cloud.h"
#include "fake_cloud/proxy_routes.h"
#include "sync/api/http_client.h"

namespace noteloom::testing {
namespace {

struct Answer {
  int status = 0;
  std::string body;
};

class ProxyRoutes : public ::testing::Test {
 protected:
  Answer send(const std::string& method, const std::string& path,
              std::optional<std::string> body = std::nullopt) {
    auto http = sync::HttpClient::create({});
    EXPECT_TRUE(http.ok());
    sync::HttpRequest request;
    request.method = method;
    request.url = cloud_.url(path);
    if (body) request.headers.push_back({"Content-Type", "application/json"});
    request.body = std::move(body);
    auto response = (*http)->send(request);
    EXPECT_TRUE(response.ok()) << response.error().display_text();
    return response.ok() ? Answer{response->status, response->body} : Answer{};
  }

  void script(const std::string& family, const Json& reply) {
    const Answer answer = send("POST", "/__fake/proxies/" + family + "/replies", reply.dump());
    ASSERT_EQ(answer.status, 200) << answer.body;
  }

  FakeCloud cloud_;
};

TEST_F(ProxyRoutes, AnswersScriptedRepliesByMethodPathAndQuery) {
  script("documents", {{"method", "GET"}, {"path", "/d1"}, {"status", 201}, {"body", {{"a", 1}}}});
  script("documents", {{"path", "/trash"}, {"body", "any query"}});
  script("documents", {{"method", "GET"}, {"path", "/trash?limit=5"}, {"body", "five"}});
  script("archives",
         {{"method", "POST"}, {"path", "/limits"}, {"raw", "not json"}, {"content_type", "text/plain"}});

  struct Case {
    const char* method;
    const char* path;
    int status;
    std::string body;
  };
  const std::string unscripted = R"({"code":"NOT_SCRIPTED","error":"No reply is scripted for this route."})";
  const std::string signed_out = R"({"code":"TOKEN_INVALID","error":"Sign in to continue."})";
  const Case cases[] = {
      {"GET", "/documents/d1", 201, R"({"a":1})"},
      {"PUT", "/documents/d1", 401, signed_out},  // unscripted: the documents service answers
      {"GET", "/documents/trash?limit=5", 200, R"("five")"},
      {"GET", "/documents/trash?limit=6", 200, R"("any query")"},
      {"DELETE", "/documents/trash", 200, R"("any query")"},
      {"POST", "/vault/archives/limits", 200, "not json"},
      {"GET", "/vault/archives/limits", 404, unscripted},
      {"GET", "/vault/archives/d1", 404, unscripted},  // the families are apart
  };
  for (const auto& c : cases) {
    const Answer answer = send(c.method, c.path);
    EXPECT_EQ(answer.status, c.status) << c.method << " " << c.path;
    EXPECT_EQ(answer.body, c.body) << c.method << " " << c.path;
  }
}

TEST_F(ProxyRoutes, AReplyWithTimesStepsAsideOnceUsed) {
  script("archives", {{"path", "/limits"}, {"body", "later"}});
  script("archives", {{"path", "/limits"}, {"status", 503}, {"times", 2}});
  EXPECT_EQ(send("GET", "/vault/archives/limits").status, 503);
  EXPECT_EQ(send("GET", "/vault/archives/limits").status, 503);
  const Answer third = send("GET", "/vault/archives/limits");
  EXPECT_EQ(third.status, 200);
  EXPECT_EQ(third.body, R"("later")");
}

TEST_F(ProxyRoutes, LogsEachFamilysRequestsBelowItsPrefix) {
  send("POST", "/documents/d1/comments?x=1", R"({"b":2})");
  send("GET", "/vault/archives/limits");
  const Answer log = send("GET", "/__fake/proxies/documents/requests");
  ASSERT_EQ(log.status, 200);
  const Json seen = Json::parse(log.body);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["method"], "POST");
  EXPECT_EQ(seen[0]["target"], "/d1/comments?x=1");
  EXPECT_EQ(seen[0]["path"], "/d1/comments");
  EXPECT_EQ(seen[0]["query"], "x=1");
  EXPECT_EQ(seen[0]["body"], R"({"b":2})");
  EXPECT_TRUE(std::any_of(seen[0]["headers"].begin(), seen[0]["headers"].end(), [](const Json& header) {
    return header == Json::array({"content-type", "application/json"});
  }));
  EXPECT_EQ(cloud_.proxies().requests(ProxyFamily::kArchives).size(), 1u);
  EXPECT_EQ(cloud_.requests().size(), 2u);  // the control calls are not recorded

  EXPECT_EQ(send("DELETE", "/__fake/proxies/documents/requests").status, 200);
  EXPECT_EQ(send("GET", "/__fake/proxies/documents/requests").body, "[]");
  EXPECT_EQ(cloud_.proxies().requests(ProxyFamily::kArchives).size(), 1u);
}

TEST_F(ProxyRoutes, ResetForgetsRepliesAndLogs) {
  script("documents", {{"path", "/d1"}, {"body", 1}});
  send("GET", "/documents/d1");
  EXPECT_EQ(send("POST", "/__fake/reset").status, 200);
  EXPECT_TRUE(cloud_.proxies().requests(ProxyFamily::kDocuments).empty());
  EXPECT_EQ(send("GET", "/documents/d1").status, 401);  // the documents service's own answer
}

TEST_F(ProxyRoutes, RefusesAReplyItCannotRead) {
  for (const std::string body : {R"([])", R"({"body":1})", R"({"path":"/x","status":"201"})", "not json"}) {
    const Answer answer = send("POST", "/__fake/proxies/documents/replies", body);
    EXPECT_EQ(answer.status, 400) << body;
    EXPECT_TRUE(Json::parse(answer.body).contains("error")) << body;
  }
}

}  // namespace
}  // namespace noteloom::testing
