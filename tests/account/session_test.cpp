#include <future>
#include <vector>

#include "account_fixture.h"
#include "sync/session/applied_notice.h"
#include "sync/session/session_guards.h"
#include "sync/session/sync_session.h"

namespace noteloom::account_test {
namespace {

class SessionTest : public AccountTest {
 protected:
  void revoke_on_server(const std::string& code = "SESSION_REVOKED", int status = 401) {
    cloud_.on("GET", "/auth/session",
              FakeResponse::json({{"error", "Session revoked"}, {"code", code}}, status));
  }

  std::shared_ptr<sync::SyncSession> link_vault(const fs::path& vault) {
    auto session = sync::build_session(vault.string(), app_);
    EXPECT_TRUE(session.ok()) << (session.ok() ? "" : session.error().display_text());
    if (!session) return nullptr;
    sync::install_session(*session);
    return *session;
  }
};

TEST_F(SessionTest, RevokedSessionRuleIsNarrow) {
  struct Case {
    sync::SyncError error;
    bool revoked;
  };
  const std::vector<Case> cases = {
      {sync::SyncError::auth("anything"), true},
      {sync::SyncError::api(401, "SESSION_REVOKED", "m"), true},
      {sync::SyncError::api(401, "TOKEN_INVALID", "m"), true},
      {sync::SyncError::api(401, "TOKEN_EXPIRED", "m"), true},
      {sync::SyncError::api(401, "token_invalid", "m"), false},
      {sync::SyncError::api(403, "TOKEN_INVALID", "m"), false},
      {sync::SyncError::api(401, "", "m"), false},
      {sync::SyncError::api(500, "SESSION_REVOKED", "m"), false},
      {sync::SyncError::http("error sending request"), false},
      {sync::SyncError::not_connected(), false},
      {sync::SyncError::other("Session revoked"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sync::is_revoked_session(c.error), c.revoked) << c.error.display_text();
  }
}

TEST_F(SessionTest, GetSessionOnAnEmptySlotIsNotConnected) {
  auto session = sync::get_session();
  ASSERT_FALSE(session.ok());
  EXPECT_EQ(session.error().display_text(), "not connected to NoteLoom");
}

TEST_F(SessionTest, BuildSessionWithoutAStoredConnectionIsNotConnected) {
  auto session = sync::build_session(vault_.string(), app_);
  ASSERT_FALSE(session.ok());
  EXPECT_EQ(session.error().display_text(), "not connected to NoteLoom");
  EXPECT_FALSE(fs::exists(vault_ / ".noteloom"));
}

TEST_F(SessionTest, StatusWithoutASignInReportsNothingAndSendsNothing) {
  auto status = call("sync_status");
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(*status, (Json{{"connected", false},
                           {"email", nullptr},
                           {"device_id", nullptr},
                           {"device_name", nullptr},
                           {"cursor", 0},
                           {"last_report", nullptr}}));
  auto resumed = call("sync_resume", {{"vaultPath", vault_.string()}});
  ASSERT_TRUE(resumed.ok());
  EXPECT_EQ(*resumed, false);
  EXPECT_TRUE(cloud_.requests().empty());
  EXPECT_FALSE(sync::session_slot().current());
}

TEST_F(SessionTest, StatusWhenSignedInReportsTheStoredDeviceAndTheLinkedCursor) {
  sign_in();
  auto session = link_vault(vault_);
  ASSERT_TRUE(session);
  ASSERT_TRUE(session->engine()->state()->set_cursor(120).ok());

  auto status = call("sync_status");
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(*status, (Json{{"connected", true},
                           {"email", "ada@example.test"},
                           {"device_id", "dev-1"},
                           {"device_name", "Desk"},
                           {"cursor", 120},
                           {"last_report", nullptr}}));
  auto probes = requests_to("/auth/session");
  ASSERT_EQ(probes.size(), 1u);
  EXPECT_EQ(probes[0].header("Authorization"), "Bearer tok-1");

  // With an empty slot the cursor is 0 although the vault's database holds one.
  sync::take_session_and_stop();
  status = call("sync_status");
  ASSERT_TRUE(status.ok());
  EXPECT_EQ((*status)["cursor"], 0);
  EXPECT_EQ((*status)["connected"], true);
}

TEST_F(SessionTest, ProbeFailuresOtherThanARevokeAreDropped) {
  sign_in();
  const std::vector<FakeResponse> answers = {
      FakeResponse::json({{"error", "boom"}}, 500),
      FakeResponse::json({{"error", "no"}, {"code", "TOKEN_INVALID"}}, 403),
      FakeResponse::json({{"error", "no"}, {"code", "token_expired"}}, 401),
      closed_without_reply(),
  };
  for (const auto& answer : answers) {
    cloud_.on("GET", "/auth/session", answer);
    auto status = call("sync_status");
    ASSERT_TRUE(status.ok()) << status.error();
    EXPECT_EQ((*status)["connected"], true);
    EXPECT_EQ((*status)["email"], "ada@example.test");
    auto resumed = call("sync_resume", {{"vaultPath", vault_.string()}});
    ASSERT_TRUE(resumed.ok()) << resumed.error();
    EXPECT_EQ(*resumed, true);
    EXPECT_TRUE(sync::session_slot().current());
    EXPECT_TRUE(fs::exists(auth_file()));
  }
}

TEST_F(SessionTest, StatusAfterTheServerRevokedTheDeviceClearsTheSignIn) {
  sign_in();
  ASSERT_TRUE(call("write_last_vault_path", {{"vaultPath", vault_.string()}}).ok());
  auto install_id = sync::keychain::load_or_create_install_id();
  ASSERT_TRUE(install_id.ok());
  auto session = link_vault(vault_);
  ASSERT_TRUE(session);
  revoke_on_server("TOKEN_EXPIRED");

  auto status = call("sync_status");
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(*status, (Json{{"connected", false},
                           {"email", nullptr},
                           {"device_id", nullptr},
                           {"device_name", nullptr},
                           {"cursor", 0},
                           {"last_report", nullptr}}));
  EXPECT_FALSE(fs::exists(auth_file()));
  EXPECT_FALSE(sync::session_slot().current());
  EXPECT_FALSE(session->live().running());
  // The install identity and the last vault survive.
  EXPECT_EQ(*sync::keychain::load_or_create_install_id(), *install_id);
  auto last = call("read_last_vault_path");
  ASSERT_TRUE(last.ok());
  EXPECT_EQ(*last, vault_.string());
  auto connected = call("sync_is_connected");
  ASSERT_TRUE(connected.ok());
  EXPECT_EQ(*connected, false);
}

TEST_F(SessionTest, ResumeLinksTheVaultOrReportsARevokedSignIn) {
  sign_in();
  auto resumed = call("sync_resume", {{"vaultPath", vault_.string()}});
  ASSERT_TRUE(resumed.ok()) << resumed.error();
  EXPECT_EQ(*resumed, true);
  auto session = sync::session_slot().current();
  ASSERT_TRUE(session);
  EXPECT_EQ(session->engine()->vault_root(), vault_);
  EXPECT_TRUE(session->live().running());
  EXPECT_EQ(requests_to("/auth/session").size(), 1u);

  revoke_on_server();
  resumed = call("sync_resume", {{"vaultPath", vault_.string()}});
  ASSERT_TRUE(resumed.ok()) << resumed.error();
  EXPECT_EQ(*resumed, false);
  EXPECT_FALSE(sync::session_slot().current());
  EXPECT_FALSE(session->live().running());
  EXPECT_EQ(sync::LiveSync::running_channels(), 0u);
  EXPECT_FALSE(fs::exists(auth_file()));
}

TEST_F(SessionTest, ResumeForAVaultWithoutUsableStateKeepsTheSlot) {
  sign_in();
  auto linked = link_vault(vault_);
  const fs::path file = root_ / "plain-file";
  std::ofstream(file) << "x";
  auto resumed = call("sync_resume", {{"vaultPath", file.string()}});
  ASSERT_FALSE(resumed.ok());
  EXPECT_EQ(sync::session_slot().current(), linked);
  EXPECT_TRUE(linked->live().running());
  EXPECT_EQ(sync::LiveSync::running_channels(), 1u);
}

TEST_F(SessionTest, ConcurrentResumesLeaveOneSessionAndOneChannel) {
  sign_in();
  for (int round = 0; round < 5; ++round) {
    std::vector<std::future<CommandReply>> calls;
    for (int i = 0; i < 4; ++i) {
      calls.push_back(std::async(std::launch::async, [this] {
        return call("sync_resume", {{"vaultPath", vault_.string()}});
      }));
    }
    for (auto& pending : calls) {
      auto reply = pending.get();
      ASSERT_TRUE(reply.ok()) << reply.error();
      EXPECT_EQ(*reply, true);
    }
    auto session = sync::session_slot().current();
    ASSERT_TRUE(session);
    EXPECT_TRUE(session->live().running());
    EXPECT_EQ(sync::LiveSync::running_channels(), 1u);
  }
}

TEST_F(SessionTest, ClearingARevokedSessionWithAnEmptySlotClearsOnlyTheCredentials) {
  sign_in();
  auto install_id = sync::keychain::load_or_create_install_id();
  ASSERT_TRUE(install_id.ok());
  ASSERT_TRUE(sync::clear_remote_revoked_session().ok());
  EXPECT_FALSE(fs::exists(auth_file()));
  EXPECT_TRUE(fs::exists(data_dir() / "install_id.txt"));
  EXPECT_TRUE(cloud_.requests().empty());
}

TEST_F(SessionTest, NativeBundleSessionChecksAccountAndVault) {
  sign_in();
  auto linked = link_vault(vault_);
  ASSERT_TRUE(linked);
  const fs::path link = root_ / "vault-link";
  fs::create_directory_symlink(vault_, link);
  const fs::path other = root_ / "other";
  fs::create_directories(other);
  const std::string changed = "authentication failed: The active account or linked vault changed.";

  auto same = sync::native_bundle_session(vault_.string(), "user-1");
  ASSERT_TRUE(same.ok());
  EXPECT_EQ(*same, linked);
  auto through_link = sync::native_bundle_session(link.string(), "user-1");
  ASSERT_TRUE(through_link.ok());
  EXPECT_EQ(*through_link, linked);

  auto wrong_case = sync::native_bundle_session(vault_.string(), "USER-1");
  ASSERT_FALSE(wrong_case.ok());
  EXPECT_EQ(wrong_case.error().display_text(), changed);
  auto other_vault = sync::native_bundle_session(other.string(), "user-1");
  ASSERT_FALSE(other_vault.ok());
  EXPECT_EQ(other_vault.error().display_text(), changed);
  auto missing = sync::native_bundle_session((root_ / "missing").string(), "user-1");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind(), sync::SyncErrorKind::kIo);

  // Another account signed in since the session was built: neither user id satisfies both.
  sign_in("user-2");
  for (const std::string actor : {"user-1", "user-2"}) {
    auto after_switch = sync::native_bundle_session(vault_.string(), actor);
    ASSERT_FALSE(after_switch.ok());
    EXPECT_EQ(after_switch.error().display_text(), changed);
  }

  ASSERT_TRUE(sync::keychain::clear_all().ok());
  auto signed_out = sync::native_bundle_session(vault_.string(), "user-1");
  ASSERT_FALSE(signed_out.ok());
  EXPECT_EQ(signed_out.error().display_text(), "not connected to NoteLoom");
}

TEST_F(SessionTest, PublishingOwnerChecksTheVaultAndAnswersTheStoredAccount) {
  sign_in();
  auto linked = link_vault(vault_);
  ASSERT_TRUE(linked);
  const fs::path link = root_ / "vault-link";
  fs::create_directory_symlink(vault_, link);
  const fs::path other = root_ / "other";
  fs::create_directories(other);

  auto owner = sync::publishing_owner(link.string());
  ASSERT_TRUE(owner.ok());
  EXPECT_EQ(*owner, "user-1");
  auto elsewhere = sync::publishing_owner(other.string());
  ASSERT_FALSE(elsewhere.ok());
  EXPECT_EQ(elsewhere.error().display_text(),
            "authentication failed: Open the linked vault to manage publishing");
  auto missing = sync::publishing_owner((root_ / "missing").string());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind(), sync::SyncErrorKind::kIo);

  // It checks only the vault: after an account change it answers the stored account.
  sign_in("user-2");
  owner = sync::publishing_owner(vault_.string());
  ASSERT_TRUE(owner.ok());
  EXPECT_EQ(*owner, "user-2");

  sync::take_session_and_stop();
  auto no_session = sync::publishing_owner(vault_.string());
  ASSERT_FALSE(no_session.ok());
  EXPECT_EQ(no_session.error().display_text(), "not connected to NoteLoom");
}

TEST_F(SessionTest, AppliedNoticeEmitsTheRefreshEvent) {
  auto notice = sync::make_applied_notice(app_);
  (*notice)();
  (*notice)();
  auto events = app_.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].first, "noteloom:remote-sync-applied");
  EXPECT_TRUE(events[0].second.is_null());
}

}  // namespace
}  // namespace noteloom::account_test
