// The command document_bundle_lifecycle through the dispatcher, on the linked vault's session.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "lifecycle_test_support.h"
#include "support/dispatch.h"
#include "support/fake_app.h"
#include "sync/credentials/credential_store.h"
#include "sync/session/session_slot.h"
#include "sync/session/sync_session.h"

namespace noteloom::sync::document_bundles::lifecycle_test {
namespace {

using noteloom::testing::read_text;

// Adds an installed session to the lifecycle fixture, so the command finds the account and linked
// vault that its arguments name.
class LifecycleCommandTest : public LifecycleTest {
 protected:
  void SetUp() override {
    ::setenv("NOTELOOM_DATA_DIR", (data_ / "noteloom").c_str(), 1);
    ::setenv("HOME", data_.path().c_str(), 1);
    // Any session still installed from before is taken out first, so this test does not run on
    // another test's account or vault.
    take_session_and_stop();
    LifecycleTest::SetUp();
    // The answer names kActor, the same id as in the stored connection and in the expectedActor
    // that args() sends by default.
    cloud_.on("GET", "/auth/session",
              FakeResponse::json({{"user", {{"id", kActor}, {"email", "a@b.test"}, {"name", "A"}}}}));
    ASSERT_TRUE(
        keychain::store_connection("tok", {cloud_.base_url(), kActor, "a@b.test", "dev-1", "Desk"}).ok());
    auto session = build_session(vault().string(), app_, LiveStart::kNotYet);
    ASSERT_TRUE(session.ok()) << session.error().display_text();
    install_session(*session);
  }
  // The session was built with app_, so it is stopped here, while the fixture's members still
  // exist.
  void TearDown() override { take_session_and_stop(); }

  // Gives a complete, valid set of arguments. A test changes or erases one key to make sure that
  // this key alone causes the refusal.
  Json args(const std::string& actor = kActor) const {
    return Json{{"vaultPath", vault().string()}, {"expectedActor", actor}, {"path", kPath}, {"kind", "trash"},
                {"expectedVersion", kVersion},   {"idempotencyKey", kKey}};
  }
  CommandReply call(Json arguments) {
    return noteloom::testing::call_command("document_bundle_lifecycle", std::move(arguments), app_);
  }

  noteloom::testing::FakeApp app_;
  noteloom::testing::TempDir data_{"lifecycle-data"};
};

TEST_F(LifecycleCommandTest, TrashAnswersTheFinishedRecord) {
  auto reply = call(args());
  ASSERT_TRUE(reply.ok()) << reply.error();
  const DocumentBundle record = stored();
  EXPECT_EQ(record.status, "trashed");
  // Both sides are compared as parsed JSON, so the order of keys in the text does not matter.
  EXPECT_EQ(*reply, Json::parse(*record.compact()));
  EXPECT_FALSE(fs::exists(page()));
}

TEST_F(LifecycleCommandTest, AFailedSendAnswersTheErrorAndKeepsTheOperation) {
  script([](const FakeRequest&) -> std::optional<FakeResponse> { return FakeResponse::raw(503, "{}"); });
  auto reply = call(args());
  ASSERT_FALSE(reply.ok());
  // The body has neither a code nor a message, so the text shows nothing between the status and
  // the colon and falls back to "unknown error".
  EXPECT_EQ(reply.error(), "api error: 503 : unknown error");
  const DocumentBundle record = stored();
  // The status stays "trashing" rather than "conflict", and this is what lets the same call resume
  // later.
  EXPECT_EQ(record.status, "trashing");
  EXPECT_EQ(record.error, reply.error());
}

// Takes one operation through a failed send, a refused rival key, a resumed send and a repeat
// after completion. The request counts are 1, 1, 2 and 2.
TEST_F(LifecycleCommandTest, TheSameCallSentAgainResumesAndThenAnswersWithoutARequest) {
  script([](const FakeRequest&) -> std::optional<FakeResponse> { return FakeResponse::raw(503, "{}"); });
  ASSERT_FALSE(call(args()).ok());
  // Another key while the operation is recorded is refused, with nothing sent.
  Json other_key = args();
  other_key["idempotencyKey"] = "7a1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b";
  auto refused = call(other_key);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "other: The document changed. Save and review it before trying again.");
  EXPECT_EQ(lifecycle_requests().size(), 1u);

  // Removing the script ends the 503 answers, so the next send gets the fixture's normal receipt.
  script(nullptr);
  auto resumed = call(args());
  ASSERT_TRUE(resumed.ok()) << resumed.error();
  EXPECT_EQ(stored().status, "trashed");
  EXPECT_EQ(*resumed, Json::parse(*stored().compact()));
  ASSERT_EQ(lifecycle_requests().size(), 2u);
  // The resend must repeat the first body, idempotency key included, or the service could not
  // recognise it as the same operation.
  EXPECT_EQ(lifecycle_requests()[1].body, lifecycle_requests()[0].body);

  // The operation is finished by now, so the reply comes from the stored record and the request
  // count does not move.
  auto again = call(args());
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(*again, *resumed);
  EXPECT_EQ(lifecycle_requests().size(), 2u);
}

// Covers a wrong account, a missing argument and an argument of the wrong type. The checks at the
// end hold for all three calls together.
TEST_F(LifecycleCommandTest, RefusalsBeforeAnyChange) {
  auto other = call(args("user-2"));
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error(), "authentication failed: The active account or linked vault changed.");
  Json without_kind = args();
  without_kind.erase("kind");
  EXPECT_FALSE(call(without_kind).ok());
  Json text_version = args();
  // Digits inside a string are not accepted in place of a number.
  text_version["expectedVersion"] = "3";
  EXPECT_FALSE(call(text_version).ok());
  // The record, the request list and the page are each checked, since a refusal must leave no
  // trace in the journal, the cloud or the vault.
  EXPECT_EQ(stored(), clean_record());
  EXPECT_TRUE(lifecycle_requests().empty());
  EXPECT_EQ(read_text(page()), kContent);
}

}  // namespace
}  // namespace noteloom::sync::document_bundles::lifecycle_test
