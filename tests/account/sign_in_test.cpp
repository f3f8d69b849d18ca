#include <unistd.h>

#include "account_fixture.h"

namespace noteloom::account_test {
namespace {

// What the system calls this computer, or "Linux" when it has no name.
std::string this_host_name() {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return "Linux";
  return host;
}

class SignInTest : public AccountTest {
 protected:
  void SetUp() override {
    AccountTest::SetUp();
    // Accepts the password and the access key of one account; refuses everything else with 401.
    cloud_.on("POST", "/auth/device-tokens", [](const FakeRequest& request) {
      const Json body = Json::parse(request.body);
      const std::string secret = body.value("password", "");
      if (secret == "correct horse" || secret == "nlk_live_0123456789")
        return FakeResponse::json(device_token_reply());
      return FakeResponse::json({{"error", "Invalid email or password"}}, 401);
    });
  }

  Json connect_args(const std::string& secret, const std::string& vault = "") {
    return Json{{"vaultPath", vault},
                {"email", " ada@example.test"},
                {"password", secret},
                {"deviceName", "Desk "},
                {"apiBaseUrl", cloud_.base_url() + "/"}};
  }
};

TEST_F(SignInTest, PasswordAndAccessKeySignInStoreTheConnectionWithoutLinkingAVault) {
  for (const std::string secret : {"correct horse", "nlk_live_0123456789"}) {
    SCOPED_TRACE(secret);
    ASSERT_TRUE(sync::keychain::clear_all().ok());
    cloud_.clear_requests();

    auto reply = call("sync_connect", connect_args(secret));
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(*reply, (Json{{"id", "user-1"},
                            {"email", "ada@example.test"},
                            {"name", "Ada"},
                            {"username", "ada"},
                            {"device_id", "dev-1"},
                            {"device_name", "Desk"}}));

    // The typed e-mail and device name go out as typed; the device id is the install identity.
    auto minted = requests_to("/auth/device-tokens");
    ASSERT_EQ(minted.size(), 1u);
    const Json body = Json::parse(minted[0].body);
    EXPECT_EQ(body["email"], " ada@example.test");
    EXPECT_EQ(body["password"], secret);
    EXPECT_EQ(body["device_name"], "Desk ");
    EXPECT_EQ(body["device_type"], "macos");
    auto install_id = sync::keychain::load_or_create_install_id();
    ASSERT_TRUE(install_id.ok());
    EXPECT_EQ(body["device_id"], *install_id);
    EXPECT_FALSE(minted[0].header("Authorization"));

    // The stored base URL keeps its trailing slash; the account and e-mail are the service's.
    auto stored = sync::keychain::load_connection();
    ASSERT_TRUE(stored.ok() && stored->has_value());
    EXPECT_EQ((*stored)->first, "tok-1");
    EXPECT_EQ((*stored)->second, (sync::keychain::ConnectionMetadata{cloud_.base_url() + "/", "user-1",
                                                                     "ada@example.test", "dev-1", "Desk"}));
    EXPECT_FALSE(sync::session_slot().current());
    auto connected = call("sync_is_connected");
    ASSERT_TRUE(connected.ok());
    EXPECT_EQ(*connected, true);
  }
}

TEST_F(SignInTest, WrongCredentialsFailWithTheServiceTextAndStoreNothing) {
  auto reply = call("sync_connect", connect_args("wrong secret"));
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "authentication failed: Invalid email or password");
  EXPECT_EQ(reply.error().find("wrong secret"), std::string::npos);
  EXPECT_FALSE(fs::exists(auth_file()));
}

TEST_F(SignInTest, SignInWithAVaultLinksItAndReplacesTheEarlierSession) {
  ASSERT_TRUE(call("sync_connect", connect_args("correct horse", vault_.string())).ok());
  auto first = sync::session_slot().current();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->engine()->vault_root(), vault_);
  EXPECT_EQ(first->engine()->connection().user_id, "user-1");
  EXPECT_TRUE(first->live().running());
  EXPECT_TRUE(fs::exists(vault_ / ".noteloom" / "sync.db"));

  ASSERT_TRUE(call("sync_connect", connect_args("correct horse", vault_.string())).ok());
  auto second = sync::session_slot().current();
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);
  EXPECT_FALSE(first->live().running());
  EXPECT_TRUE(second->live().running());
  EXPECT_EQ(sync::LiveSync::running_channels(), 1u);
}

TEST_F(SignInTest, ASessionThatCannotBeBuiltFailsButKeepsTheConnection) {
  const fs::path blocked = root_ / "not-a-folder";
  std::ofstream(blocked) << "x";
  auto reply = call("sync_connect", connect_args("correct horse", blocked.string()));
  ASSERT_FALSE(reply.ok());
  EXPECT_FALSE(sync::session_slot().current());
  auto connected = call("sync_is_connected");
  ASSERT_TRUE(connected.ok());
  EXPECT_EQ(*connected, true);
}

TEST_F(SignInTest, ArgumentsAreReadInOrderAndTheFirstMissingOneFails) {
  auto reply = call("sync_connect", Json{{"vaultPath", ""}, {"email", "a@b.c"}});
  ASSERT_FALSE(reply.ok());
  EXPECT_NE(reply.error().find("password"), std::string::npos) << reply.error();
  EXPECT_TRUE(cloud_.requests().empty());
}

TEST_F(SignInTest, RegistrationNormalisesItsInputsThenSignsIn) {
  cloud_.on("POST", "/auth/register", FakeResponse::json({{"ok", true}}, 201));
  auto reply = call("sync_register_and_connect", Json{{"vaultPath", ""},
                                                      {"name", "\u00a0 Ada Lovelace\t"},
                                                      {"email", " ada@example.test\u3000"},
                                                      {"password", "correct horse"},
                                                      {"username", " ÄDA_L "},
                                                      {"deviceName", " \u2003 "},
                                                      {"apiBaseUrl", cloud_.base_url()}});
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ((*reply)["id"], "user-1");

  auto registered = requests_to("/auth/register");
  ASSERT_EQ(registered.size(), 1u);
  EXPECT_FALSE(registered[0].header("Authorization"));
  const std::string host_name = this_host_name();
  // Sorted keys, the install identity not among them.
  EXPECT_EQ(registered[0].body, Json({{"name", "Ada Lovelace"},
                                      {"email", "ada@example.test"},
                                      {"password", "correct horse"},
                                      {"username", "äda_l"},
                                      {"device_name", host_name},
                                      {"device_type", "macos"}})
                                    .dump());

  auto minted = requests_to("/auth/device-tokens");
  ASSERT_EQ(minted.size(), 1u);
  const Json body = Json::parse(minted[0].body);
  EXPECT_EQ(body["email"], "ada@example.test");
  EXPECT_EQ(body["device_name"], host_name);
  // Registration goes first.
  EXPECT_EQ(cloud_.requests().front().path, "/auth/register");
  EXPECT_TRUE(fs::exists(auth_file()));
}

TEST_F(SignInTest, HostDeviceNameIsTheNameARegistrationWithoutOneTakes) {
  auto reply = call("host_device_name");
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(*reply, this_host_name());
  EXPECT_TRUE(cloud_.requests().empty());
}

TEST_F(SignInTest, RefusedRegistrationStoresNothingAndMintsNoToken) {
  cloud_.on("POST", "/auth/register",
            FakeResponse::json({{"error", "Username taken"}, {"code", "USERNAME_TAKEN"}}, 422));
  auto reply = call("sync_register_and_connect", Json{{"vaultPath", ""},
                                                      {"name", "Ada"},
                                                      {"email", "ada@example.test"},
                                                      {"password", "correct horse"},
                                                      {"username", "ada"},
                                                      {"deviceName", "Desk"},
                                                      {"apiBaseUrl", cloud_.base_url()}});
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "api error: 422 USERNAME_TAKEN: Username taken");
  EXPECT_TRUE(requests_to("/auth/device-tokens").empty());
  EXPECT_FALSE(fs::exists(auth_file()));
}

}  // namespace
}  // namespace noteloom::account_test
