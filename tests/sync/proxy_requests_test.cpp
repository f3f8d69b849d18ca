// The documents and archives proxies against the fake cloud's route families: what goes out (URL,
// body bytes, headers), what is refused before anything goes out, and how replies come back.
#include <gtest/gtest.h>

#include "fake_cloud/fake_cloud.h"
#include "fake_cloud/proxy_routes.h"
#include "sync/api/api_client.h"
#include "sync/api/http_method_token.h"

namespace noteloom::sync {
namespace {

using testing::FakeCloud;
using testing::FakeRequest;
using testing::FakeResponse;
using testing::ProxyFamily;

// A distinctive value, so that refusal() can search error texts for it.
constexpr const char* kToken = "tok-SECRET-5107";
// Mixes lower and upper case hex digits: the routes must take both, and the expected targets below
// carry the id with its case unchanged.
const std::string kId = "0123abcd-89ab-4def-8123-456789ABCDEF";

enum class Proxy { kDocuments, kArchives };

ProxyFamily family_of(Proxy proxy) {
  return proxy == Proxy::kDocuments ? ProxyFamily::kDocuments : ProxyFamily::kArchives;
}

// Each test scripts a reply with answer(), sends through call() and then reads what the fake cloud
// received with seen(). The fake cloud belongs to the fixture, so every test starts with no
// scripts and no recorded requests.
class ProxyRequests : public ::testing::Test {
 protected:
  ApiClient client() {
    // Trailing slashes on the base URL: the proxies still write one slash before their prefix.
    auto client = ApiClient::create(cloud_.base_url() + "//", kToken);
    EXPECT_TRUE(client.ok());
    return std::move(*client);
  }

  // Builds a new client for each request, so nothing held by a client carries over from one case
  // to the next.
  SyncResult<Json> call(Proxy proxy, std::string_view method, std::string_view path, const Json& body) {
    auto c = client();
    return proxy == Proxy::kDocuments ? c.documents_request(method, path, body)
                                      : c.archives_request(method, path, body);
  }

  // Scripts the reply for one method and path of a family. The path is relative to the proxy's
  // prefix and has no query, even when the request will carry one.
  void answer(Proxy proxy, std::string method, std::string path, FakeResponse response) {
    cloud_.proxies().script(
        family_of(proxy),
        {.method = std::move(method), .path = std::move(path), .response = std::move(response)});
  }

  // Holds one family's requests only. Tests that must show that nothing at all went out ask
  // cloud_.requests() instead.
  std::vector<FakeRequest> seen(Proxy proxy) { return cloud_.proxies().requests(family_of(proxy)); }

  FakeCloud cloud_;
};

// The refusal's display text; the token never appears in it.
std::string refusal(const SyncResult<Json>& result) {
  // An unexpected success is recorded here as a failure; the return that follows keeps error()
  // from being read on a result that has none.
  EXPECT_FALSE(result.ok());
  if (result.ok()) return "";
  const std::string text = result.error().display_text();
  // Checked here so that each test taking its text from this helper also covers the token.
  EXPECT_EQ(text.find(kToken), std::string::npos) << text;
  return text;
}

// A body whose compact text is exactly `bytes` long: {"p":"xx…x"}.
Json body_of_size(std::size_t bytes) { return Json{{"p", std::string(bytes - 8, 'x')}}; }

// Null and an empty object are different bodies: null means no body and no Content-Type, while {}
// is sent as two bytes of JSON with its header.
TEST_F(ProxyRequests, NullSendsNoBodyAndAnEmptyObjectSendsTwoBytes) {
  struct Case {
    Proxy proxy;
    const char* method;
    std::string path;
    Json body;
    std::string sent;  // "" with no Content-Type
  };
  const Case cases[] = {
      {Proxy::kDocuments, "GET", "/" + kId, nullptr, ""},
      {Proxy::kDocuments, "POST", "/resolve", Json::object(), "{}"},
      {Proxy::kArchives, "GET", "/limits", nullptr, ""},
      {Proxy::kArchives, "POST", "/exports", Json::object(), "{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Forgets the previous case's requests, so that the count of one below is about this case
    // alone.
    cloud_.reset();
    answer(c.proxy, c.method, c.path, FakeResponse::json({{"ok", true}}));
    auto reply = call(c.proxy, c.method, c.path, c.body);
    ASSERT_TRUE(reply.ok()) << reply.error().display_text();
    EXPECT_EQ(*reply, (Json{{"ok", true}}));
    const auto requests = seen(c.proxy);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, c.method);
    EXPECT_EQ(requests[0].body, c.sent);
    if (c.sent.empty()) {
      // The header must be missing altogether, not present with an empty value.
      EXPECT_EQ(requests[0].header("content-type"), std::nullopt);
    } else {
      EXPECT_EQ(requests[0].header("content-type"), "application/json");
    }
  }
}

TEST_F(ProxyRequests, SendsToItsPrefixWithTheTokenAndNoAccountHeader) {
  // Scripted without the query: the request for /trash?limit=5&cursor=a%2Fb still finds this
  // reply, because the fake cloud matches on the path.
  answer(Proxy::kDocuments, "GET", "/trash", FakeResponse::json(Json::array()));
  answer(Proxy::kArchives, "POST", "/" + kId + "/upload-ticket", FakeResponse::json(Json::object()));
  ASSERT_TRUE(call(Proxy::kDocuments, "GET", "/trash?limit=5&cursor=a%2Fb", nullptr).ok());
  ASSERT_TRUE(call(Proxy::kArchives, "POST", "/" + kId + "/upload-ticket", Json::object()).ok());

  const auto all = cloud_.requests();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].target, "/documents/trash?limit=5&cursor=a%2Fb");  // the query as given
  EXPECT_EQ(all[1].target, "/vault/archives/" + kId + "/upload-ticket");
  for (const auto& request : all) {
    EXPECT_EQ(request.header("authorization"), std::string("Bearer ") + kToken);
    EXPECT_EQ(request.header("user-agent"), api_user_agent());
    EXPECT_EQ(request.header("x-noteloom-account"), std::nullopt);
  }
  // The fake cloud splits the target at the question mark and leaves %2F encoded, so a changed
  // escape would show here as well.
  EXPECT_EQ(seen(Proxy::kDocuments)[0].query, "limit=5&cursor=a%2Fb");
}

TEST_F(ProxyRequests, BodiesUpToTheLimitAreSentAndLargerOnesNever) {
  struct Case {
    Proxy proxy;
    std::string path;
    std::size_t bytes;
    std::string refused;  // "" when sent
  };
  // The limits count bytes of the compact text and are inclusive: 2'097'152 is 2 * 1024 * 1024 for
  // documents, 8'192 is 8 * 1024 for archives. Each is tried at the limit and one byte above it.
  const Case cases[] = {
      {Proxy::kDocuments, "/resolve", 2'097'152, ""},
      {Proxy::kDocuments, "/resolve", 2'097'153, "authentication failed: invalid document request"},
      {Proxy::kArchives, "/exports", 8'192, ""},
      {Proxy::kArchives, "/exports", 8'193, "authentication failed: Invalid archive request"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    cloud_.reset();
    answer(c.proxy, "POST", c.path, FakeResponse::json(Json::object()));
    // The wrapping {"p":""} takes 8 bytes, so the 8'192 case holds 8'184 letters and the 8'193
    // case one more.
    auto reply = call(c.proxy, "POST", c.path, body_of_size(c.bytes));
    if (c.refused.empty()) {
      ASSERT_TRUE(reply.ok()) << reply.error().display_text();
      const auto requests = seen(c.proxy);
      ASSERT_EQ(requests.size(), 1u);
      EXPECT_EQ(requests[0].body.size(), c.bytes);
    } else {
      EXPECT_EQ(refusal(reply), c.refused);
      // A reply was scripted for the refused sizes too, so only the absence of any request proves
      // that the check comes before sending.
      EXPECT_TRUE(cloud_.requests().empty());
    }
  }
}

// The body is parsed from text with spaces and unsorted keys, one object lying inside an array.
// Sorting applies to object members only; arrays must keep their order, since their order is part
// of the value.
TEST_F(ProxyRequests, ObjectMembersGoOutSortedAndCompactAtEveryDepth) {
  answer(Proxy::kDocuments, "POST", "/" + kId + "/comments", FakeResponse::json(Json::object()));
  const Json body =
      Json::parse(R"({ "é": 0, "b": {"d": 1, "c": [ {"f": 1, "e": "é"} ]}, "z": 2, "a": true, "B": null })");
  ASSERT_TRUE(call(Proxy::kDocuments, "POST", "/" + kId + "/comments", body).ok());
  ASSERT_EQ(seen(Proxy::kDocuments).size(), 1u);
  // Byte order: "B" (0x42), "a", "b", "z" (0x7A), then "é" (0xC3 0xA9); text is written as UTF-8.
  EXPECT_EQ(seen(Proxy::kDocuments)[0].body,
            R"({"B":null,"a":true,"b":{"c":[{"e":"é","f":1}],"d":1},"z":2,"é":0})");
}

// The byte 0xFF never occurs in UTF-8, so this body cannot be written as JSON text. The error is a
// decode error and must not quote the body, which may hold a user's words.
TEST_F(ProxyRequests, ABodyThatIsNotUtf8IsRefusedWithoutItsText) {
  const Json body = {{"text", "secret-\xFF-words"}};
  auto reply = call(Proxy::kDocuments, "POST", "/resolve", body);
  const std::string text = refusal(reply);
  EXPECT_EQ(reply.error().kind(), SyncErrorKind::kDecode);
  EXPECT_EQ(text.find("secret"), std::string::npos) << text;
  EXPECT_TRUE(cloud_.requests().empty());
}

TEST_F(ProxyRequests, RefusesRoutesAndMethodsBeforeSending) {
  struct Case {
    Proxy proxy;
    std::string method;
    std::string path;
  };
  // Covers a known path with the wrong method, a route of the other proxy, a path climbing out of
  // the prefix, a trailing slash, and methods that are empty, lower case or contain a space, a
  // bracket or a line break. A line break let through would start a new header line.
  const Case cases[] = {
      {Proxy::kDocuments, "POST", "/" + kId},
      {Proxy::kDocuments, "GET", "/exports"},
      {Proxy::kDocuments, "GET", "/../auth/session"},
      {Proxy::kDocuments, "GE T", "/" + kId},
      {Proxy::kDocuments, "GET\r\nX-Injected: 1", "/" + kId},
      {Proxy::kDocuments, "", "/" + kId},
      {Proxy::kDocuments, "G(ET", "/trash"},
      {Proxy::kArchives, "GET", "/limits/"},
      {Proxy::kArchives, "POST", "/" + kId + "/delete"},
      {Proxy::kArchives, "GE T", "/limits"},
      {Proxy::kArchives, "get", "/limits"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    // A method that is not a token is refused by the allow-list, which runs first and names only
    // the four standard methods.
    EXPECT_EQ(refusal(call(c.proxy, c.method, c.path, nullptr)),
              c.proxy == Proxy::kDocuments ? "authentication failed: invalid document request"
                                           : "authentication failed: Invalid archive request");
  }
  // Nothing is reset inside the loop, so this one check covers all the cases.
  EXPECT_TRUE(cloud_.requests().empty());
}

// Tests the token syntax alone, apart from any allow-list: "get" is a valid token here although
// the archives proxy refuses it as a method.
TEST(HttpMethodToken, AcceptsTokensOnly) {
  // The last entry strings together the punctuation characters that HTTP permits in a token.
  for (const char* token : {"GET", "DELETE", "PATCH", "get", "X-CUSTOM.1", "M!#$%&'*+-.^_`|~"}) {
    EXPECT_TRUE(is_http_method_token(token)) << token;
  }
  // Rejected are the empty string, spaces and line breaks, delimiters such as the bracket, quote,
  // slash and colon, the control character 0x7F, and bytes outside ASCII.
  for (const char* other : {"", "GE T", "GET\r\n", "G(ET", "G\"ET", "G/ET", "G:ET", "G\x7F", "GÉT"}) {
    EXPECT_FALSE(is_http_method_token(other)) << other;
  }
}

TEST_F(ProxyRequests, RepliesGoThroughTheCommonMapping) {
  struct Case {
    const char* name;
    FakeResponse reply;
    std::optional<Json> value;  // the result, or nullopt for an error
    std::string text;           // the error's display text
  };
  // A success status is not enough: the body must parse as JSON, so an empty 204 is a decode error
  // while a bare 7 is a valid result. A repeated key is an error instead of one value silently
  // winning. In the 409 text the path after "on" is empty, and in the 502 text the code is empty
  // because the HTML body supplies none.
  const Case cases[] = {
      {"200 with JSON", FakeResponse::json({{"id", kId}, {"n", 1}}), Json{{"id", kId}, {"n", 1}}, ""},
      {"200 with a bare number", FakeResponse::raw(200, "7"), Json(7), ""},
      {"204 with an empty body", FakeResponse::raw(204, "", ""), std::nullopt,
       "http error: error decoding response body"},
      {"200 that is not JSON", FakeResponse::raw(200, "<html/>", "text/html"), std::nullopt,
       "http error: error decoding response body"},
      {"200 naming a key twice", FakeResponse::raw(200, R"({"a":1,"a":2})"), std::nullopt,
       "http error: error decoding response body"},
      {"409", FakeResponse::raw(409, R"({"error":"stale","expected_hash":"e","current_hash":"c"})"),
       std::nullopt, "conflict on : expected=Some(\"e\") current=Some(\"c\")"},
      {"403 with a code", FakeResponse::raw(403, R"({"error":"Not yours.","code":"FORBIDDEN"})"),
       std::nullopt, "api error: 403 FORBIDDEN: Not yours."},
      {"502 with HTML", FakeResponse::raw(502, "<html/>", "text/html"), std::nullopt,
       "api error: 502 : unknown error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each reply is tried through both proxies and must give the same result, so a mapping changed
    // for only one of them fails here.
    for (Proxy proxy : {Proxy::kDocuments, Proxy::kArchives}) {
      cloud_.reset();
      const std::string path = proxy == Proxy::kDocuments ? "/" + kId : "/limits";
      answer(proxy, "GET", path, c.reply);
      auto reply = call(proxy, "GET", path, nullptr);
      if (c.value) {
        ASSERT_TRUE(reply.ok()) << reply.error().display_text();
        EXPECT_EQ(*reply, *c.value);
      } else {
        EXPECT_EQ(refusal(reply), c.text);
      }
    }
  }
}

TEST_F(ProxyRequests, TransportFailuresAreHttpErrors) {
  // The connection closes after the request without a status line, so there is no reply to map and
  // the error has to come from the transport.
  FakeResponse dropped;
  dropped.close_without_reply = true;
  answer(Proxy::kArchives, "GET", "/limits", dropped);
  auto reply = call(Proxy::kArchives, "GET", "/limits", nullptr);
  const std::string text = refusal(reply);
  // Only the kind is compared; the wording is printed to help when the check fails.
  EXPECT_EQ(reply.error().kind(), SyncErrorKind::kHttp) << text;
}

}  // namespace
}  // namespace noteloom::sync
