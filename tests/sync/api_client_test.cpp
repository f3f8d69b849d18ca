// The cloud client core against a real loopback server: URL joining, token checks, default
// headers, the common response mapping, redirects and transport failures.
#include <gtest/gtest.h>

#include "fake_cloud/fake_cloud.h"
#include "sync/api/api_client.h"
#include "sync/api/url_encoding.h"

namespace noteloom::sync {
namespace {

using testing::FakeCloud;
using testing::FakeResponse;

// Recognisable on purpose: the transport tests search error texts for it to show that the token
// does not leak.
constexpr const char* kToken = "tok-SECRET-7f3a";
// The smallest reply these tests use for a successful whoami. It has no username, so that field
// must be optional when read.
const Json kSession = {{"user", {{"id", "u1"}, {"email", "a@b.c"}, {"name", "Ann"}}}};

// The token defaults to kToken, so a client without one needs an explicit std::nullopt. The check
// is EXPECT_TRUE because ASSERT_TRUE returns without a value and cannot be used in a function that
// returns one.
ApiClient client_for(const std::string& base_url, std::optional<std::string> token = kToken,
                     ApiTimeouts timeouts = {}) {
  auto client = ApiClient::create(base_url, std::move(token), timeouts);
  EXPECT_TRUE(client.ok()) << client.error().display_text();
  return std::move(*client);
}

TEST(ApiClientUrl, JoinsBaseAndPathWithOneSlash) {
  struct Case {
    const char* base;
    const char* path;
    const char* url;
  };
  const Case cases[] = {
      {"https://cloud.test/api", "/vault/changes", "https://cloud.test/api/vault/changes"},
      {"https://cloud.test/api/", "/vault/changes", "https://cloud.test/api/vault/changes"},
      {"https://cloud.test/api///", "/vault/changes", "https://cloud.test/api/vault/changes"},
      {"https://cloud.test/api///", "", "https://cloud.test/api"},
      {"https://cloud.test", "/a?b=c", "https://cloud.test/a?b=c"},
      {"///", "/x", "/x"},
      {" https://cloud.test ", "/x", " https://cloud.test /x"},  // nothing else is trimmed
  };
  for (const auto& c : cases) {
    auto client = client_for(c.base);
    EXPECT_EQ(client.url(c.path), c.url) << c.base << " + " << c.path;
    // The trimming applies to the joined URL; base_url() still returns the text exactly as it was
    // given.
    EXPECT_EQ(client.base_url(), c.base);
  }
}

// Control bytes below 0x20 and the byte 0x7f are refused, with tab as the exception. An empty
// token is accepted, and so are bytes from 128 upwards.
TEST(ApiClientCreate, RefusesTokensAHeaderCannotCarry) {
  struct Case {
    std::string token;
    bool ok;
  };
  // The row with a NUL byte passes its length explicitly. Built from the bare literal, the string
  // would end at "a" and be accepted, so the row would test nothing.
  const Case cases[] = {
      {"abc", true},    {"a\tb", true},   {"caf\xC3\xA9\xFF", true},  // bytes 128-255 are allowed
      {"", true},       {"a\nb", false},  {"a\rb", false},           {std::string("a\0b", 3), false},
      {"a\x08", false}, {"a\x1f", false}, {"a\x7f", false},
  };
  for (const auto& c : cases) {
    // No server is running for this test: the token is judged when the client is created, before
    // any request.
    auto client = ApiClient::create("http://127.0.0.1:1", c.token);
    // Reports the row's index instead of the token, as several tokens hold unprintable bytes.
    ASSERT_EQ(client.ok(), c.ok) << "token byte case " << &c - cases;
    if (!c.ok) {
      EXPECT_EQ(client.error().display_text(), "authentication failed: stored credential is invalid");
    }
  }
}

// Pins the complete set of default headers, including those that must be absent, as seen by the
// server.
TEST(ApiClientHeaders, SendsBearerAndUserAgentButNoAccountHeader) {
  FakeCloud cloud;
  cloud.on("GET", "/auth/session", FakeResponse::json(kSession));
  auto profile = client_for(cloud.base_url()).whoami();
  ASSERT_TRUE(profile.ok()) << profile.error().display_text();
  EXPECT_EQ(profile->email, "a@b.c");

  auto seen = cloud.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target, "/auth/session");
  EXPECT_EQ(seen[0].header("authorization"), std::string("Bearer ") + kToken);
  // NOTELOOM_VERSION is joined to its neighbours as adjacent string literals, so the macro has to
  // expand to a quoted string. The next check ties the same text to api_user_agent().
  EXPECT_EQ(seen[0].header("user-agent"), "NoteLoom/" NOTELOOM_VERSION " (macOS)");
  EXPECT_EQ(seen[0].header("user-agent"), api_user_agent());
  EXPECT_EQ(seen[0].header("accept"), "*/*");
  EXPECT_EQ(seen[0].header("accept-encoding"), "gzip");
  EXPECT_EQ(seen[0].header("x-noteloom-account"), std::nullopt);
  EXPECT_EQ(seen[0].header("cookie"), std::nullopt);
  EXPECT_TRUE(seen[0].body.empty());
}

// Leaving out the token must remove the header entirely instead of sending an empty "Bearer ". The
// user agent does not depend on the token.
TEST(ApiClientHeaders, ClientWithoutTokenSendsNoAuthorization) {
  FakeCloud cloud;
  cloud.on("GET", "/auth/session", FakeResponse::json(kSession));
  ASSERT_TRUE(client_for(cloud.base_url(), std::nullopt).whoami().ok());
  auto seen = cloud.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header("authorization"), std::nullopt);
  EXPECT_EQ(seen[0].header("user-agent"), api_user_agent());
}

// `reply` with its body broken off after `bytes` bytes.
FakeResponse cut_short(FakeResponse reply, std::size_t bytes) {
  // The reply was taken by value, so the change stays within this copy.
  reply.cut_after = bytes;
  return reply;
}

// The common mapping, through the wire: each row is what the service answers to whoami.
TEST(ApiClientHandle, MapsEveryKindOfReply) {
  struct Case {
    const char* name;
    FakeResponse reply;
    std::string text;  // display text of the error, or "" for success
  };
  // Shared by two rows: whole on a 400, where the code alone makes it a conflict, and broken off
  // on a 409, where the status alone does.
  const std::string conflict_body =
      R"({"error":"stale","code":"CONFLICT","expected_hash":"e1","current_hash":"c1"})";
  // A reply is a conflict when its status is 409 or its code is exactly "CONFLICT"; lower case
  // does not count. Other statuses outside 2xx become api errors, with an empty code when none can
  // be read and "unknown error" when there is no usable message. A body must be valid JSON as a
  // whole: trailing text after the object discards the message too. For 2xx, an empty body, a
  // missing user or a duplicate key is a decoding error.
  const Case cases[] = {
      {"2xx record", FakeResponse::json(kSession), ""},
      {"201 counts as success", FakeResponse::json(kSession, 201), ""},
      {"409 with body",
       FakeResponse::raw(409, R"({"error":"x","code":"OTHER","expected_hash":"e","current_hash":null})"),
       "conflict on : expected=Some(\"e\") current=None"},
      {"409 without body", FakeResponse::raw(409, ""), "conflict on : expected=None current=None"},
      {"409 unreadable body", FakeResponse::raw(409, "<html/>", "text/html"),
       "conflict on : expected=None current=None"},
      {"CONFLICT on 400", FakeResponse::raw(400, conflict_body),
       "conflict on : expected=Some(\"e1\") current=Some(\"c1\")"},
      {"conflict in lower case", FakeResponse::raw(400, R"({"error":"stale","code":"conflict"})"),
       "api error: 400 conflict: stale"},
      {"401 with code", FakeResponse::raw(401, R"({"error":"Token expired","code":"TOKEN_EXPIRED"})"),
       "api error: 401 TOKEN_EXPIRED: Token expired"},
      {"error without code", FakeResponse::raw(403, R"({"error":"Forbidden","code":null})"),
       "api error: 403 : Forbidden"},
      {"HTML error page", FakeResponse::raw(502, "<html><body>Bad gateway</body></html>", "text/html"),
       "api error: 502 : unknown error"},
      {"message without error", FakeResponse::raw(500, R"({"message":"boom"})"),
       "api error: 500 : unknown error"},
      {"error body with trailing text", FakeResponse::raw(500, R"({"error":"boom"} x)"),
       "api error: 500 : unknown error"},
      {"empty 2xx", FakeResponse::raw(200, ""), "http error: error decoding response body"},
      {"204", FakeResponse::raw(204, ""), "http error: error decoding response body"},
      {"2xx without user", FakeResponse::json({{"profile", {}}}), "http error: error decoding response body"},
      {"2xx with duplicate key",
       FakeResponse::raw(200, R"({"user":{"id":"u","email":"e"},"user":{"id":"u","email":"e"}})"),
       "http error: error decoding response body"},
      {"304", FakeResponse::raw(304, ""), "api error: 304 : unknown error"},
      {"error body broken off", cut_short(FakeResponse::raw(500, R"({"error":"boom"})"), 4),
       "api error: 500 : unknown error"},
      {"409 body broken off", cut_short(FakeResponse::raw(409, conflict_body), 4),
       "conflict on : expected=None current=None"},
      {"redirect without Location", FakeResponse::raw(302, ""), "api error: 302 : unknown error"},
  };
  for (const auto& c : cases) {
    // A new server for each row, so no reply or recorded request carries over.
    FakeCloud cloud;
    cloud.on("GET", "/auth/session", c.reply);
    auto profile = client_for(cloud.base_url()).whoami();
    if (c.text.empty()) {
      // The streamed part is evaluated only if the check fails, so error() is not called on a
      // successful result.
      EXPECT_TRUE(profile.ok()) << c.name << ": " << profile.error().display_text();
    } else {
      ASSERT_FALSE(profile.ok()) << c.name;
      EXPECT_EQ(profile.error().display_text(), c.text) << c.name;
    }
  }
}

// Calls the mapping directly on hand-made responses, without a server. Asking for Json accepts any
// JSON value, here an array, where whoami insists on an object with a user.
TEST(ApiClientHandle, ReadsAnyJsonForJsonAndKeepsConflictPathEmpty) {
  HttpResponse ok{200, {}, R"([1,"two",null])"};
  auto any = ApiClient::handle<Json>(ok);
  ASSERT_TRUE(any.ok());
  EXPECT_EQ(*any, Json::parse(R"([1,"two",null])"));

  HttpResponse conflict{409, {}, R"({"error":"x","expected_hash":"a","current_hash":"b"})"};
  auto refused = ApiClient::handle<Json>(conflict);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind(), SyncErrorKind::kConflict);
  // The mapping sees a response and not the file it concerns, so the path is left empty. That is
  // why the display texts above read "conflict on : ".
  EXPECT_EQ(refused.error().path(), "");
  EXPECT_EQ(refused.error().expected(), "a");
  EXPECT_EQ(refused.error().current(), "b");
}

TEST(ApiClientRedirects, FollowsTenAndHandsBackTheEleventh) {
  // Ten redirects: /auth/session -> /hop/1 -> ... -> /hop/9 -> /final.
  FakeCloud cloud;
  cloud.on("GET", "/final", FakeResponse::json(kSession));
  // For i = 0 the source is /auth/session and the target /hop/1; for i = 9 the source is /hop/9
  // and the target /final. Even steps answer 302 and odd ones 307, so both kinds are followed
  // within one chain.
  for (int i = 0; i < 10; ++i) {
    const std::string from = i == 0 ? "/auth/session" : "/hop/" + std::to_string(i);
    cloud.on("GET", from,
             FakeResponse::redirect(i % 2 ? 307 : 302, i == 9 ? "/final" : "/hop/" + std::to_string(i + 1)));
  }
  auto followed = client_for(cloud.base_url()).whoami();
  EXPECT_TRUE(followed.ok()) << followed.error().display_text();
  // The original request plus ten followed redirects.
  EXPECT_EQ(cloud.requests().size(), 11u);

  // One more hop: the eleventh redirect is not followed and takes the error path.
  cloud.on("GET", "/hop/9", FakeResponse::redirect(302, "/hop/10"));
  // The chain now runs from /auth/session through /hop/1 to /hop/10, which already uses up ten
  // redirects. The 302 from /hop/10 is the eleventh, so /final is not requested and the count is
  // again 11.
  cloud.on("GET", "/hop/10", FakeResponse::redirect(302, "/final"));
  // The first half left 11 requests behind; they must go before counting again.
  cloud.clear_requests();
  auto refused = client_for(cloud.base_url()).whoami();
  ASSERT_FALSE(refused.ok());
  // The unfollowed redirect goes through the common mapping like any other status outside 2xx, and
  // its empty body gives "unknown error".
  EXPECT_EQ(refused.error().display_text(), "api error: 302 : unknown error");
  EXPECT_EQ(cloud.requests().size(), 11u);
}

// The route is home /auth/session, home /moved, elsewhere /landing, home /back, elsewhere
// /session. It leaves the origin and returns once, so that a client comparing each hop merely with
// the first origin would wrongly send the token again at /back.
TEST(ApiClientRedirects, AuthorizationStaysWithinTheOrigin) {
  FakeCloud home;
  FakeCloud elsewhere;  // another port: another origin
  elsewhere.on("GET", "/landing", FakeResponse::redirect(307, home.url("/back")));
  elsewhere.on("GET", "/session", FakeResponse::json(kSession));
  home.on("GET", "/auth/session", FakeResponse::redirect(302, "/moved"));
  home.on("GET", "/moved", FakeResponse::redirect(307, elsewhere.url("/landing")));
  home.on("GET", "/back", FakeResponse::redirect(302, elsewhere.url("/session")));

  auto profile = client_for(home.base_url()).whoami();
  ASSERT_TRUE(profile.ok()) << profile.error().display_text();

  auto at_home = home.requests();
  ASSERT_EQ(at_home.size(), 3u);
  EXPECT_EQ(at_home[0].header("authorization"), std::string("Bearer ") + kToken);
  EXPECT_EQ(at_home[1].header("authorization"), std::string("Bearer ") + kToken);  // same origin
  EXPECT_EQ(at_home[2].target, "/back");
  EXPECT_EQ(at_home[2].header("authorization"), std::nullopt);  // once left, never again
  // The token must not follow to the other origin, while the user agent must. The count after the
  // loop matters, because the loop would pass without checking anything if no request had arrived.
  for (const auto& request : elsewhere.requests()) {
    EXPECT_EQ(request.header("authorization"), std::nullopt) << request.target;
    EXPECT_EQ(request.header("user-agent"), api_user_agent()) << request.target;
  }
  EXPECT_EQ(elsewhere.requests().size(), 2u);
}

// Contrasts two redirect statuses on the same call: 303 turns the POST into a GET and drops the
// body together with its content type, while 308 repeats method and body unchanged.
TEST(ApiClientRedirects, SeeOtherTurnsAPostIntoAGetWithoutBody) {
  FakeCloud cloud;
  cloud.on("POST", "/vault/changes/ack", FakeResponse::redirect(303, "/acked"));
  cloud.on("GET", "/acked", FakeResponse::json(Json::object()));
  ASSERT_TRUE(client_for(cloud.base_url()).ack_cursor(1).ok());
  auto seen = cloud.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].method, "GET");
  EXPECT_TRUE(seen[1].body.empty());
  EXPECT_EQ(seen[1].header("content-type"), std::nullopt);

  cloud.on("POST", "/vault/changes/ack", FakeResponse::redirect(308, "/acked"));
  // The target now has to accept a POST, since the route registered for the first half answers
  // GET.
  cloud.on("POST", "/acked", FakeResponse::json(Json::object()));
  cloud.clear_requests();
  ASSERT_TRUE(client_for(cloud.base_url()).ack_cursor(2).ok());
  seen = cloud.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].method, "POST");
  // The cursor given to ack_cursor arrives as seq, so the repeated body is that of this second
  // call and not of the first.
  EXPECT_EQ(seen[1].body, R"({"seq":2})");
}

// The text tells where the exchange broke. Trouble before a reply begins is "error sending
// request", and trouble while its body is being read is "request or response body error". Both
// name the requested URL and have the kind kHttp.
TEST(ApiClientTransport, FailuresCarryTheClientTextAndTheRequestUrl) {
  FakeCloud cloud;
  // Short enough to keep the test quick and far below the 20 second delay of the slow reply, so
  // the time-out is certain to come first.
  const ApiTimeouts quick{std::chrono::milliseconds(400), std::chrono::milliseconds(400)};
  const std::string url = cloud.url("/auth/session");
  struct Case {
    const char* name;
    FakeResponse reply;
    std::string text;
  };
  FakeResponse slow = FakeResponse::json(kSession);
  slow.delay = std::chrono::seconds(20);
  FakeResponse stalled = FakeResponse::json(kSession);
  // The session JSON is much longer than this, so the client has a reply in hand but not its whole
  // body. The same holds for the cut reply below.
  stalled.stall_after = 5;
  FakeResponse cut = FakeResponse::json(kSession);
  cut.cut_after = 5;
  FakeResponse silent = FakeResponse::json(kSession);
  silent.close_without_reply = true;
  const Case cases[] = {
      {"no reply before the time-out", slow, "http error: error sending request for url (" + url + ")"},
      {"body stalls past the time-out", stalled,
       "http error: request or response body error for url (" + url + ")"},
      {"body cut short", cut, "http error: request or response body error for url (" + url + ")"},
      {"connection closed without reply", silent, "http error: error sending request for url (" + url + ")"},
  };
  for (const auto& c : cases) {
    // Replaces the reply of the previous row; the server stays the same because the expected texts
    // contain its URL.
    cloud.on("GET", "/auth/session", c.reply);
    auto profile = client_for(cloud.base_url(), kToken, quick).whoami();
    ASSERT_FALSE(profile.ok()) << c.name;
    EXPECT_EQ(profile.error().kind(), SyncErrorKind::kHttp) << c.name;
    EXPECT_EQ(profile.error().display_text(), c.text) << c.name;
    // A token in an error text could end up in logs or on screen.
    EXPECT_EQ(profile.error().display_text().find(kToken), std::string::npos) << c.name;
  }
}

TEST(ApiClientTransport, UnreachableServiceIsASendError) {
  std::string base;
  {
    FakeCloud gone;
    base = gone.base_url();
  }  // closed: nothing listens on its port any more
  // The base has a path and a trailing slash, so the message must show the joined URL with a
  // single slash, not the base as given.
  auto profile = client_for(base + "/api/").whoami();
  ASSERT_FALSE(profile.ok());
  EXPECT_EQ(profile.error().display_text(),
            "http error: error sending request for url (" + base + "/api/auth/session)");
}

// A redirect may lead to a signed link whose query is itself a credential. When reading from that
// link fails, the error must name the URL first asked for and not the one that was being read.
TEST(ApiClientTransport, RedirectTargetsNeverAppearInErrors) {
  FakeCloud cloud;
  FakeCloud storage;
  const std::string signed_link = storage.url("/blob?X-Signature=s3cr3t-signature&expires=1");
  FakeResponse stalled = FakeResponse::json(kSession);
  stalled.stall_after = 3;
  // The route is registered without the query, although the redirect carries one.
  storage.on("GET", "/blob", stalled);
  cloud.on("GET", "/auth/session", FakeResponse::redirect(302, signed_link));
  // The short time-out ends the wait for the stalled body.
  auto profile = client_for(cloud.base_url(), kToken, {std::chrono::milliseconds(400), {}}).whoami();
  ASSERT_FALSE(profile.ok());
  const std::string text = profile.error().display_text();
  EXPECT_EQ(text, "http error: request or response body error for url (" + cloud.url("/auth/session") + ")");
  EXPECT_EQ(text.find("s3cr3t"), std::string::npos);
  EXPECT_EQ(text.find(kToken), std::string::npos);
}

// Creating the client succeeds with any base text; the bad URL shows up at the first request.
// rfind with position 0 tests for a prefix, so the wording after "builder error" is left open.
TEST(ApiClientTransport, MalformedBaseUrlIsABuilderError) {
  auto profile = client_for("not a url").whoami();
  ASSERT_FALSE(profile.ok());
  EXPECT_EQ(profile.error().kind(), SyncErrorKind::kHttp);
  EXPECT_EQ(profile.error().display_text().rfind("http error: builder error", 0), 0u)
      << profile.error().display_text();
}

// Letters, digits and "-_.~" stay as they are; every other byte becomes a percent sign with two
// upper-case hex digits. The slash is encoded too, because the input is a single segment. Encoding
// goes byte by byte, so the two bytes C3 A9 give "%C3%A9". The last row passes its length so that
// the leading NUL is not taken for the end.
TEST(UrlEncoding, SegmentEncoder) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", ""},
      {"AZaz09-_.~", "AZaz09-_.~"},
      {"a b", "a%20b"},
      {"a/b", "a%2Fb"},
      {"100%", "100%25"},
      {"caf\xC3\xA9", "caf%C3%A9"},
      {"*+?#&=", "%2A%2B%3F%23%26%3D"},
      {std::string("\x00\x0a\x7f\xff", 4), "%00%0A%7F%FF"},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_encode_segment(c.in), c.out) << c.in;
}

// Differs from the segment encoder in three ways: slashes are kept, including leading, trailing
// and doubled ones, "*" is kept, and "~" is encoded. A backslash is no separator here and becomes
// "%5C".
TEST(UrlEncoding, VaultPathEncoder) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"Folder/My Page.md", "Folder/My%20Page.md"},
      {"a+b.md", "a%2Bb.md"},
      {"100%.md", "100%25.md"},
      {"why?.md", "why%3F.md"},
      {"#tag.md", "%23tag.md"},
      {"~home.md", "%7Ehome.md"},
      {"caf\xC3\xA9.md", "caf%C3%A9.md"},
      {"*-._", "*-._"},
      {"a//b.md", "a//b.md"},
      {"/lead.md", "/lead.md"},
      {"trail/", "trail/"},
      {"", ""},
      {"a\\b&c=d", "a%5Cb%26c%3Dd"},
  };
  for (const auto& c : cases) EXPECT_EQ(encode_vault_path(c.in), c.out) << c.in;
}

// A path counts as soon as one whole segment between slashes is "." or "..", wherever it stands.
TEST(UrlEncoding, DotSegments) {
  for (const char* path : {".", "..", "./a", "a/.", "a/../b", "a/./b", "../x.md", "a//.."}) {
    EXPECT_TRUE(has_dot_segment(path)) << path;
  }
  // Dots that are merely part of a longer name do not count, and neither does a segment of three
  // dots.
  for (const char* path : {"", "a", ".hidden", "a..b", "...", "a/.b/c", "a/b./c", "_assets/x..png"}) {
    EXPECT_FALSE(has_dot_segment(path)) << path;
  }
}

}  // namespace
}  // namespace noteloom::sync
