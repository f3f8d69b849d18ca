// sync_now and sync_link_existing through the real dispatcher, against a scripted cloud.
#include <gtest/gtest.h>

#include <string>

#include "account/account_fixture.h"
#include "sync/commands/sync_report_json.h"
#include "sync/state/sync_state.h"

namespace noteloom::account_test {
namespace {

constexpr const char* kNotConnected = "not connected to NoteLoom";

class SyncCommands : public AccountTest {
 protected:
  void SetUp() override {
    AccountTest::SetUp();
    cloud_.on("GET", "/vault/changes",
              FakeResponse::json(
                  {{"events", Json::array()}, {"next_cursor", 7}, {"head", 9}, {"has_more", false}}));
    cloud_.on("POST", "/vault/changes/ack", FakeResponse::json({{"ok", true}}));
  }

  // A stored sign-in and its session in the slot.
  void start_session() {
    sign_in();
    auto resumed = call("sync_resume", {{"vaultPath", vault_.string()}});
    ASSERT_TRUE(resumed.ok()) << resumed.error();
    ASSERT_EQ(*resumed, Json(true));
  }
};

TEST(SyncReportJson, MembersComeInTheirOrder) {
  EXPECT_EQ(
      *sync::sync_report_json(sync::SyncReport{}),
      R"({"pulled":0,"pushed":0,"deleted_remote":0,"applied_remote":0,"conflicts":[],"cursor":0,"head":0,"errors":[]})");
  EXPECT_EQ(
      *sync::sync_report_json(
          sync::SyncReport{.pulled = 3, .conflicts = {"a.md"}, .cursor = -1, .errors = {"b.md: x"}}),
      R"({"pulled":3,"pushed":0,"deleted_remote":0,"applied_remote":0,"conflicts":["a.md"],"cursor":-1,"head":0,"errors":["b.md: x"]})");
  EXPECT_FALSE(sync::sync_report_json(sync::SyncReport{.errors = {"\xff"}}).ok());
}

TEST_F(SyncCommands, SyncNowWithoutASessionIsNotConnected) {
  auto reply = call("sync_now");
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), kNotConnected);
}

TEST_F(SyncCommands, SyncNowAnswersThePassReport) {
  start_session();
  auto reply = call("sync_now");
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(
      *reply,
      Json::parse(
          R"({"pulled":0,"pushed":0,"deleted_remote":0,"applied_remote":0,"conflicts":[],"cursor":7,"head":9,"errors":[]})"));
}

TEST_F(SyncCommands, OnlyARevokedTokenEndsTheSession) {
  struct Case {
    int status;
    const char* code;
    bool revoked;
  };
  for (const Case& c : {Case{401, "TOKEN_EXPIRED", true}, Case{401, "SESSION_REVOKED", true},
                        Case{401, "RATE_LIMITED", false}, Case{403, "TOKEN_EXPIRED", false}}) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.code);
    start_session();
    cloud_.on("GET", "/vault/changes",
              FakeResponse::json({{"error", "refused"}, {"code", c.code}}, c.status));
    auto reply = call("sync_now");
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error() == kNotConnected, c.revoked) << reply.error();
    EXPECT_EQ(fs::exists(auth_file()), !c.revoked);
    EXPECT_EQ(sync::session_slot().current() == nullptr, c.revoked);
    sync::take_session_and_stop();
  }
}

TEST_F(SyncCommands, AFolderMoveRefusedForItsAccountEndsTheSession) {
  struct Case {
    const char* name;
    const char* owner;  // of the pending move
    int move_status;    // the answer to the move request
    const char* move_code;
    bool revoked;
  };
  for (const Case& c : {Case{"another account's move", "someone-else", 200, "", true},
                        Case{"a move refused for an expired token", "user-1", 401, "TOKEN_EXPIRED", true},
                        Case{"a move the service failed", "user-1", 500, "INTERNAL", false}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(vault_);
    fs::create_directories(vault_ / "notes");
    {
      auto state = sync::SyncState::open(vault_);
      ASSERT_TRUE(state.ok());
      auto id = (*state)->begin_folder_move(c.owner, "notes", "archive");
      ASSERT_TRUE(id.ok()) << id.error().display_text();
      ASSERT_TRUE((*state)->folder_move_phase(*id, "local", std::nullopt).ok());
    }
    fs::rename(vault_ / "notes", vault_ / "archive");
    cloud_.on("GET", "/vault/folder-agents", FakeResponse::json(Json::object()));
    cloud_.on("POST", "/vault/move",
              FakeResponse::json({{"error", "refused"}, {"code", c.move_code}}, c.move_status));
    start_session();
    auto reply = call("sync_now");
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error() == kNotConnected, c.revoked) << reply.error();
    EXPECT_EQ(fs::exists(auth_file()), !c.revoked);
    EXPECT_EQ(sync::session_slot().current() == nullptr, c.revoked);
    sync::take_session_and_stop();
  }
}

TEST_F(SyncCommands, LinkExistingRunsOnePassOverTheFolder) {
  sign_in();
  auto reply = call("sync_link_existing", {{"vaultPath", vault_.string()}});
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ((*reply)["cursor"], 7);
  EXPECT_TRUE(fs::exists(vault_ / ".noteloom" / "sync.db"));
  EXPECT_EQ(sync::session_slot().current(), nullptr);
}

TEST_F(SyncCommands, LinkExistingFailures) {
  const std::string missing = (root_ / "missing").string();
  auto absent = call("sync_link_existing", {{"vaultPath", missing}});
  ASSERT_FALSE(absent.ok());
  EXPECT_EQ(absent.error(), "other: vault does not exist: " + missing);

  auto signed_out = call("sync_link_existing", {{"vaultPath", vault_.string()}});
  ASSERT_FALSE(signed_out.ok());
  EXPECT_EQ(signed_out.error(), kNotConnected);
}

}  // namespace
}  // namespace noteloom::account_test
