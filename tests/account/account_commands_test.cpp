#include <vector>

#include "account_fixture.h"
#include "sync/session/sync_session.h"

namespace noteloom::account_test {
namespace {

class AccountCommandsTest : public AccountTest {
 protected:
  void SetUp() override {
    AccountTest::SetUp();
    ASSERT_TRUE(call("write_last_vault_path", {{"vaultPath", vault_.string()}}).ok());
  }

  std::shared_ptr<sync::SyncSession> link_vault() {
    auto resumed = call("sync_resume", {{"vaultPath", vault_.string()}});
    EXPECT_TRUE(resumed.ok() && *resumed == true);
    cloud_.clear_requests();
    return sync::session_slot().current();
  }

  bool last_vault_remembered() {
    auto last = call("read_last_vault_path");
    return last.ok() && !last->is_null();
  }
};

TEST_F(AccountCommandsTest, SignOutWithRemoteRevokeStopsTheChannelAndForgetsTheSignIn) {
  sign_in();
  auto install_id = sync::keychain::load_or_create_install_id();
  ASSERT_TRUE(install_id.ok());
  auto session = link_vault();
  ASSERT_TRUE(session);
  cloud_.on("DELETE", "/auth/device-tokens/dev-1", FakeResponse::json({{"revoked", true}}));

  auto reply = call("sync_disconnect", {{"revokeRemote", true}});
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_TRUE(reply->is_null());
  auto revokes = requests_to("/auth/device-tokens/dev-1");
  ASSERT_EQ(revokes.size(), 1u);
  EXPECT_EQ(revokes[0].method, "DELETE");
  EXPECT_EQ(revokes[0].header("Authorization"), "Bearer tok-1");
  EXPECT_TRUE(revokes[0].body.empty());

  EXPECT_FALSE(sync::session_slot().current());
  EXPECT_FALSE(session->live().running());
  EXPECT_FALSE(fs::exists(auth_file()));
  EXPECT_FALSE(last_vault_remembered());
  EXPECT_EQ(*sync::keychain::load_or_create_install_id(), *install_id);
}

TEST_F(AccountCommandsTest, SignOutIgnoresAFailedRevoke) {
  sign_in();
  ASSERT_TRUE(link_vault());
  for (auto answer : {FakeResponse::json({{"error", "down"}}, 503), closed_without_reply()}) {
    cloud_.on("DELETE", "/auth/device-tokens/dev-1", answer);
    auto reply = call("sync_disconnect", {{"revokeRemote", true}});
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_FALSE(fs::exists(auth_file()));
    sign_in();
    ASSERT_TRUE(link_vault());
  }
}

TEST_F(AccountCommandsTest, SignOutSendsNoRevokeWithoutTheFlagOrWithoutASession) {
  sign_in();
  ASSERT_TRUE(link_vault());
  auto reply = call("sync_disconnect", {{"revokeRemote", false}});
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_FALSE(fs::exists(auth_file()));

  sign_in();
  ASSERT_TRUE(call("write_last_vault_path", {{"vaultPath", vault_.string()}}).ok());
  reply = call("sync_disconnect", {{"revokeRemote", true}});
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_TRUE(account_requests().empty());
  EXPECT_FALSE(fs::exists(auth_file()));
  EXPECT_FALSE(last_vault_remembered());

  auto missing = call("sync_disconnect");
  EXPECT_FALSE(missing.ok());
}

TEST_F(AccountCommandsTest, ReauthenticationThenWipe) {
  sign_in();
  auto session = link_vault();
  cloud_.on("POST", "/auth/reauth", FakeResponse::json({{"reauth_token", "proof-1"}, {"expires_in", 300}}));
  cloud_.on("POST", "/auth/vault/wipe",
            FakeResponse::json(
                {{"success", true}, {"pageCount", 12}, {"attachmentsDeleted", 3}, {"vectorsDeleted", 40}}));

  auto proof = call("account_reauthenticate",
                    {{"action", "wipe_vault"}, {"method", "password"}, {"secret", "s3cret!"}});
  ASSERT_TRUE(proof.ok()) << proof.error();
  EXPECT_EQ(*proof, "proof-1");
  auto reauth = requests_to("/auth/reauth");
  ASSERT_EQ(reauth.size(), 1u);
  EXPECT_EQ(reauth[0].body, R"({"action":"wipe_vault","method":"password","secret":"s3cret!"})");
  EXPECT_EQ(reauth[0].header("Authorization"), "Bearer tok-1");
  EXPECT_FALSE(reauth[0].header("X-NoteLoom-Account"));

  auto wiped = call("vault_wipe", {{"reauthToken", "proof-1"}});
  ASSERT_TRUE(wiped.ok()) << wiped.error();
  EXPECT_EQ(*wiped,
            (Json{{"success", true}, {"pageCount", 12}, {"attachmentsDeleted", 3}, {"vectorsDeleted", 40}}));
  auto wipe = requests_to("/auth/vault/wipe");
  ASSERT_EQ(wipe.size(), 1u);
  EXPECT_EQ(wipe[0].body, R"({"confirmation":"DELETE VAULT","reauth_token":"proof-1"})");

  // The wipe changes nothing on this computer; the secret is in no stored file.
  EXPECT_EQ(sync::session_slot().current(), session);
  EXPECT_TRUE(session->live().running());
  EXPECT_TRUE(fs::exists(auth_file()));
  EXPECT_TRUE(last_vault_remembered());
  for (const auto& entry : fs::recursive_directory_iterator(data_.path())) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str().find("s3cret!"), std::string::npos) << entry.path();
    EXPECT_EQ(text.str().find("proof-1"), std::string::npos) << entry.path();
  }
}

TEST_F(AccountCommandsTest, ReauthenticationRefusalsNeverCarryTheSecret) {
  sign_in();
  // Unsupported action or method: refused before anything is sent.
  const std::vector<std::pair<std::string, std::string>> refused = {{"wipe_vault", "Password"},
                                                                    {"wipe_vault", "apple"},
                                                                    {"delete", "password"},
                                                                    {"Delete_account", "access_key"}};
  for (const auto& [action, method] : refused) {
    auto reply =
        call("account_reauthenticate", {{"action", action}, {"method", method}, {"secret", "s3cret!"}});
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), "authentication failed: unsupported account verification method or action");
  }
  EXPECT_TRUE(cloud_.requests().empty());

  // Replies without a usable proof.
  for (const Json& body :
       {Json{{"reauth_token", ""}}, Json{{"reauth_token", 5}}, Json{{"other", "x"}}, Json::array()}) {
    cloud_.on("POST", "/auth/reauth", FakeResponse::json(body));
    auto reply = call("account_reauthenticate",
                      {{"action", "delete_account"}, {"method", "access_key"}, {"secret", "s3cret!"}});
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), "authentication failed: verification did not return a proof");
  }

  // A wrong secret comes back as the service's own text.
  cloud_.on("POST", "/auth/reauth",
            FakeResponse::json({{"error", "Incorrect password"}, {"code", "REAUTH_FAILED"}}, 403));
  auto wrong = call("account_reauthenticate",
                    {{"action", "wipe_vault"}, {"method", "password"}, {"secret", "s3cret!"}});
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error(), "api error: 403 REAUTH_FAILED: Incorrect password");
}

TEST_F(AccountCommandsTest, CommandsWithoutASignInAreNotConnectedAndSendNothing) {
  const std::vector<std::pair<std::string, Json>> calls = {
      {"account_reauthenticate", {{"action", "wipe_vault"}, {"method", "password"}, {"secret", "x"}}},
      {"vault_wipe", {{"reauthToken", "p"}}},
      {"account_delete", {{"reauthToken", "p"}}},
      {"account_usage", Json::object()},
      {"account_auth_capabilities", Json::object()},
  };
  for (const auto& [name, args] : calls) {
    auto reply = call(name, args);
    ASSERT_FALSE(reply.ok()) << name;
    EXPECT_EQ(reply.error(), "not connected to NoteLoom") << name;
  }
  EXPECT_TRUE(cloud_.requests().empty());
}

TEST_F(AccountCommandsTest, RefusedDeletionPutsTheSessionBack) {
  sign_in();
  auto session = link_vault();
  ASSERT_TRUE(session);
  cloud_.on("DELETE", "/auth/account",
            FakeResponse::json({{"error", "Verification expired"}, {"code", "REAUTH_EXPIRED"}}, 401));

  auto reply = call("account_delete", {{"reauthToken", "stale"}});
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "api error: 401 REAUTH_EXPIRED: Verification expired");
  auto deletes = requests_to("/auth/account");
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(deletes[0].body, R"({"confirmation":"DELETE","reauth_token":"stale"})");

  EXPECT_EQ(sync::session_slot().current(), session);
  EXPECT_TRUE(session->live().running());
  EXPECT_EQ(sync::LiveSync::running_channels(), 1u);
  EXPECT_TRUE(fs::exists(auth_file()));
  EXPECT_TRUE(last_vault_remembered());
}

TEST_F(AccountCommandsTest, RefusedDeletionWithoutASessionLeavesTheSlotEmpty) {
  sign_in();
  cloud_.on("DELETE", "/auth/account", FakeResponse::json({{"error", "down"}}, 500));
  auto reply = call("account_delete", {{"reauthToken", "p"}});
  ASSERT_FALSE(reply.ok());
  EXPECT_FALSE(sync::session_slot().current());
  EXPECT_EQ(sync::LiveSync::running_channels(), 0u);
}

TEST_F(AccountCommandsTest, AcceptedDeletionSignsOutWithoutARevoke) {
  sign_in();
  auto session = link_vault();
  ASSERT_TRUE(session);
  cloud_.on("DELETE", "/auth/account", FakeResponse::json({{"deleted", true}}));

  auto reply = call("account_delete", {{"reauthToken", "proof-2"}});
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_TRUE(reply->is_null());
  EXPECT_FALSE(sync::session_slot().current());
  EXPECT_FALSE(session->live().running());
  EXPECT_FALSE(fs::exists(auth_file()));
  EXPECT_FALSE(last_vault_remembered());
  const auto sent = account_requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method + " " + sent[0].path, "DELETE /auth/account");
}

TEST_F(AccountCommandsTest, UsageAndCapabilitiesArePassedThrough) {
  sign_in();
  const Json usage = {
      {"quibb", {{"status", "metered"}, {"percentRemaining", 42}}},
      {"attachmentStorage", {{"status", "metered"}, {"unit", {{"used", 10}, {"limit", 100}}}}}};
  const Json capabilities = {{"authentication",
                              {{"has_access_key", true},
                               {"has_password", false},
                               {"has_apple", true},
                               {"reauthentication_methods", {"access_key"}}}}};
  for (const Json& body : {usage, Json::object(), Json::array(), Json(nullptr)}) {
    cloud_.on("GET", "/account/usage", FakeResponse::json(body));
    auto reply = call("account_usage");
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(*reply, body);
  }
  cloud_.on("GET", "/auth/capabilities", FakeResponse::json(capabilities));
  auto reply = call("account_auth_capabilities");
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(*reply, capabilities);

  for (const auto& request : requests_to("/account/usage")) {
    EXPECT_EQ(request.header("X-NoteLoom-Account"), "user-1");
    EXPECT_EQ(request.header("Authorization"), "Bearer tok-1");
  }
  auto caps = requests_to("/auth/capabilities");
  ASSERT_EQ(caps.size(), 1u);
  EXPECT_FALSE(caps[0].header("X-NoteLoom-Account"));

  // A refusal still carried the account header.
  cloud_.clear_requests();
  cloud_.on("GET", "/account/usage",
            FakeResponse::json({{"error", "Forbidden"}, {"code", "FORBIDDEN"}}, 403));
  auto refused = call("account_usage");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "api error: 403 FORBIDDEN: Forbidden");
  ASSERT_EQ(cloud_.requests().size(), 1u);
  EXPECT_EQ(cloud_.requests()[0].header("X-NoteLoom-Account"), "user-1");
}

}  // namespace
}  // namespace noteloom::account_test
