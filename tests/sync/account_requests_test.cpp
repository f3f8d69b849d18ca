// Minting a device token and reading the session profile, against the loopback fake cloud.
#include <gtest/gtest.h>

#include "fake_cloud/fake_cloud.h"
#include "sync/api/api_client.h"

namespace noteloom::sync {
namespace {

using testing::FakeCloud;
using testing::FakeResponse;

// The null name is deliberate: the client must read it as an empty string, while username comes
// through as "ann".
const Json kProfile = {{"id", "u1"}, {"email", "a@b.c"}, {"name", nullptr}, {"username", "ann"}};
// Embeds kProfile, so it has to be defined after it. The device_id here is the service's own
// "dev-9", different from the "install-1" that mint() sends.
const Json kMinted = {{"token", "new-device-token"},          {"device_id", "dev-9"},
                      {"device_name", "Ann's Mac"},           {"device_type", "macos"},
                      {"created_at", "2026-12-17T04:00:00Z"}, {"user", kProfile}};

// Fixes every argument except base and password, so the body expected below depends on the
// password alone.
SyncResult<DeviceTokenResponse> mint(const std::string& base, const std::string& password = "pw") {
  return ApiClient::mint_device_token(base, "a@b.c", password, "Ann's Mac", "macos", "install-1");
}

// One route serves three spellings of the base URL, so a slash left over from joining would show
// up as a different target.
TEST(MintDeviceToken, SendsSortedCompactBodyWithoutAuthorization) {
  FakeCloud cloud;
  cloud.on("POST", "/auth/device-tokens", FakeResponse::json(kMinted, 201));
  for (const std::string& base : {cloud.base_url(), cloud.base_url() + "/", cloud.base_url() + "///"}) {
    // Without this the second base would find two requests recorded and fail the size check.
    cloud.clear_requests();
    // The empty password must still be sent as an empty string; the client neither drops the field
    // nor refuses the call.
    auto minted = mint(base, "");
    ASSERT_TRUE(minted.ok()) << minted.error().display_text();
    EXPECT_EQ(minted->token, "new-device-token");
    EXPECT_EQ(minted->user.name, "");
    EXPECT_EQ(minted->user.username, "ann");

    auto seen = cloud.requests();
    ASSERT_EQ(seen.size(), 1u) << base;
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, "/auth/device-tokens") << base;
    // Compared as text, not as parsed JSON, so the alphabetical key order and the absence of
    // spaces are part of what is checked.
    EXPECT_EQ(
        seen[0].body,
        R"({"device_id":"install-1","device_name":"Ann's Mac","device_type":"macos","email":"a@b.c","password":""})");
    EXPECT_EQ(seen[0].header("content-type"), "application/json");
    EXPECT_EQ(seen[0].header("authorization"), std::nullopt);
    EXPECT_EQ(seen[0].header("user-agent"), api_user_agent());
  }
}

// Minting does not use the mapping that whoami goes through. A 401 becomes an authentication
// failure, a 409 stays an ordinary api error even with the code CONFLICT, and a body that yields
// no message gives "unknown" instead of "unknown error".
TEST(MintDeviceToken, MapsRefusalsItsOwnWay) {
  struct Case {
    const char* name;
    FakeResponse reply;
    std::string text;
  };
  // An absent code leaves its place empty, hence "500 : unknown". The row without created_at shows
  // that one missing field makes a 2xx reply undecodable.
  const Case cases[] = {
      {"401 with sentence",
       FakeResponse::raw(401, R"({"error":"Wrong e-mail or password.","code":"BAD_LOGIN"})"),
       "authentication failed: Wrong e-mail or password."},
      {"401 not JSON", FakeResponse::raw(401, "Unauthorized", "text/plain"),
       "authentication failed: unknown"},
      {"500 not JSON", FakeResponse::raw(500, "<html/>", "text/html"), "api error: 500 : unknown"},
      {"409 CONFLICT is no conflict here",
       FakeResponse::raw(409, R"({"error":"Device exists.","code":"CONFLICT"})"),
       "api error: 409 CONFLICT: Device exists."},
      {"409 without body", FakeResponse::raw(409, ""), "api error: 409 : unknown"},
      {"429 with code", FakeResponse::raw(429, R"({"error":"Slow down.","code":"RATE_LIMITED"})"),
       "api error: 429 RATE_LIMITED: Slow down."},
      {"2xx missing created_at",
       FakeResponse::raw(200, R"({"token":"t","device_id":"d","device_name":"n",)"
                              R"("device_type":"macos","user":{"id":"u","email":"e"}})"),
       "http error: error decoding response body"},
      {"2xx not JSON", FakeResponse::raw(200, "ok", "text/plain"),
       "http error: error decoding response body"},
  };
  for (const auto& c : cases) {
    FakeCloud cloud;
    cloud.on("POST", "/auth/device-tokens", c.reply);
    auto minted = mint(cloud.base_url(), "hunter2-password");
    ASSERT_FALSE(minted.ok()) << c.name;
    EXPECT_EQ(minted.error().display_text(), c.text) << c.name;
    // The password sent above contains "hunter2", so finding that piece would mean the error text
    // leaks it.
    EXPECT_EQ(minted.error().display_text().find("hunter2"), std::string::npos) << c.name;
  }
}

TEST(MintDeviceToken, UnreachableServiceIsAnHttpError) {
  std::string base;
  {
    // Lives just long enough to supply a base URL; once the block ends, nothing answers there.
    FakeCloud gone;
    base = gone.base_url();
  }
  auto minted = mint(base);
  ASSERT_FALSE(minted.ok());
  EXPECT_EQ(minted.error().display_text(),
            "http error: error sending request for url (" + base + "/auth/device-tokens)");
}

TEST(Whoami, ReturnsTheProfileOrTheMappedError) {
  FakeCloud cloud;
  // The two trailing slashes must not reach the wire, which the target check below confirms.
  auto client = ApiClient::create(cloud.base_url() + "//", "tok");
  ASSERT_TRUE(client.ok());

  cloud.on("GET", "/auth/session", FakeResponse::json({{"user", kProfile}, {"plan", "pro"}}));
  auto profile = client->whoami();
  ASSERT_TRUE(profile.ok()) << profile.error().display_text();
  EXPECT_EQ(profile->id, "u1");
  EXPECT_EQ(cloud.requests().back().target, "/auth/session");

  // Registering the same method and path again replaces the earlier reply, so one client can walk
  // through all three outcomes.
  cloud.on("GET", "/auth/session", FakeResponse::json({{"profile", kProfile}}));
  auto no_user = client->whoami();
  ASSERT_FALSE(no_user.ok());
  EXPECT_EQ(no_user.error().display_text(), "http error: error decoding response body");

  cloud.on("GET", "/auth/session",
           FakeResponse::raw(401, R"({"error":"Token expired.","code":"TOKEN_EXPIRED"})"));
  auto expired = client->whoami();
  ASSERT_FALSE(expired.ok());
  // Unlike in minting, a 401 here keeps its kind, status and code, so a caller can tell
  // TOKEN_EXPIRED from other refusals.
  EXPECT_EQ(expired.error().kind(), SyncErrorKind::kApi);
  EXPECT_EQ(expired.error().status(), 401);
  EXPECT_EQ(expired.error().code(), "TOKEN_EXPIRED");
  EXPECT_EQ(expired.error().display_text(), "api error: 401 TOKEN_EXPIRED: Token expired.");
}

}  // namespace
}  // namespace noteloom::sync
