// The command document_bundle_file_operation through the dispatcher, on the linked vault's
// session: its answer, a resume with the same key, a retry after success, and the finished
// operation's destination changed since.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "file_operation_test_support.h"
#include "journal_test_support.h"
#include "support/dispatch.h"
#include "support/fake_app.h"
#include "sync/credentials/credential_store.h"
#include "sync/session/session_slot.h"
#include "sync/session/sync_session.h"

namespace noteloom::sync::document_bundles::file_operation_test {
namespace {

using noteloom::testing::FakeFault;

// Runs the command the way the application does: the arguments go through the dispatcher to the
// session installed for the linked vault. The vault, token and fake service come from
// FileOperationTest, so a reply can be checked against the stored record, the recovery files and
// the requests that reached the service.
class FileOperationCommandTest : public FileOperationTest {
 protected:
  void SetUp() override {
    ::setenv("NOTELOOM_DATA_DIR", (data_ / "noteloom").c_str(), 1);
    ::setenv("HOME", data_.path().c_str(), 1);
    // Any session an earlier test left installed is stopped before the base fixture prepares this
    // test's vault.
    take_session_and_stop();
    FileOperationTest::SetUp();
    // The connection has to be stored before the session is built. It names the fake service's
    // address and the same actor that args() sends as expectedActor.
    ASSERT_TRUE(
        keychain::store_connection(token_, {cloud_.base_url(), actor(), kEmail, "dev-1", "Desk"}).ok());
    auto session = build_session(vault().string(), app_, LiveStart::kNotYet);
    ASSERT_TRUE(session.ok()) << session.error().display_text();
    install_session(*session);
  }
  // Runs before the fixture's members are destroyed, so the session stops while app_, which it was
  // built with, still exists.
  void TearDown() override { take_session_and_stop(); }

  // A complete, acceptable request. Tests change one field at a time, and two calls with the same
  // kind and key count as the same operation.
  Json args(const std::string& kind, const std::string& key = kKey) const {
    return Json{{"vaultPath", vault().string()},
                {"expectedActor", actor()},
                {"path", kPath},
                {"kind", kind},
                {"destination", kDestination},
                {"expectedVersion", kVersion},
                {"idempotencyKey", key}};
  }
  CommandReply call(Json arguments) {
    return noteloom::testing::call_command("document_bundle_file_operation", std::move(arguments), app_);
  }

  noteloom::testing::FakeApp app_;
  noteloom::testing::TempDir data_{"file-operation-data"};
};

TEST_F(FileOperationCommandTest, AMoveAnswersTheDestinationsRecord) {
  auto reply = call(args("move"));
  ASSERT_TRUE(reply.ok()) << reply.error();
  const auto destination = stored(kDestination);
  ASSERT_TRUE(destination);
  // The answer is the new path's record, not the source's. Both sides are compared as parsed JSON,
  // so spacing and key order don't matter.
  EXPECT_EQ(*reply, Json::parse(*destination->compact()));
  EXPECT_EQ(destination->status, "clean");
  EXPECT_EQ(stored()->status, "moved");
  EXPECT_EQ(operation_requests().size(), 1u);
}

TEST_F(FileOperationCommandTest, AResumeWithTheSameKeyWritesNoSecondSnapshot) {
  // The 503 arrives after the begin is recorded, so the source stays "copying" and the next
  // identical call is a resume.
  cloud_.documents().fail_next("POST", ".*/copy", FakeFault{.status = 503});
  auto failed = call(args("copy"));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(stored()->status, "copying");
  EXPECT_EQ(stored()->error, failed.error());
  EXPECT_EQ(recovery_files(), std::vector<std::string>{snapshot().filename()});

  // Another key or another kind while the copy is recorded would be a second operation.
  for (const Json& second : {args("copy", kOtherKey), args("move")}) {
    EXPECT_EQ(call(second).error(),
              "other: The source changed. Save and review it before copying or moving.");
  }

  auto resumed = call(args("copy"));
  ASSERT_TRUE(resumed.ok()) << resumed.error();
  EXPECT_EQ((*resumed)["status"], "clean");
  // A second snapshot would show up as another name in this list.
  EXPECT_EQ(recovery_files(), std::vector<std::string>{snapshot().filename()});
  const auto sent = operation_requests();
  ASSERT_EQ(sent.size(), 2u);
  // Equal bodies mean the same idempotency key and base revision were sent twice.
  EXPECT_EQ(sent[0].body, sent[1].body);
}

TEST_F(FileOperationCommandTest, ARetryAfterSuccessAnswersWithoutARequest) {
  auto first = call(args("copy"));
  ASSERT_TRUE(first.ok()) << first.error();
  cloud_.clear_requests();
  // The finished copy raised the source's version, yet this call still sends kVersion. It succeeds
  // because the completed operation is recognised by its key before the version could refuse it.
  auto again = call(args("copy"));
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(*again, *first);
  EXPECT_TRUE(cloud_.requests().empty()) << "not even a session check reaches the service";

  // The copy edited and saved since: its revision moved on.
  DocumentBundle edited = *stored(kDestination);
  edited.revision["id"] = "0f0e0d0c-0b0a-4908-8706-050403020100";
  store(edited);
  auto newer = call(args("copy"));
  ASSERT_FALSE(newer.ok());
  EXPECT_EQ(newer.error(), "other: Newer result edits were kept. Open its current protected document.");
  edited = *stored(kDestination);
  // With the first answer's revision back in place, the pending status alone must be enough to
  // withhold the old result.
  edited.revision = (*first)["revision"];
  edited.status = "pending";
  store(edited);
  EXPECT_EQ(call(args("copy")).error(),
            "other: Newer result edits were kept. Open its current protected document.");

  // The source still remembers the finished copy, but its result is gone. The command reports that
  // instead of copying again.
  testing_support::raw_exec(vault(), "DELETE FROM document_bundles WHERE path=?", {kDestination});
  auto lost = call(args("copy"));
  ASSERT_FALSE(lost.ok());
  EXPECT_EQ(lost.error(), "other: The operation result needs recovery.");
}

TEST_F(FileOperationCommandTest, ARefusedBeginAnswersItsSentenceAndSendsNothing) {
  Json capital = args("Copy");
  EXPECT_EQ(call(capital).error(), "other: Choose a different, unused Markdown destination.");
  Json missing_folder = args("copy");
  missing_folder["destination"] = "nowhere/b.md";
  auto io = call(missing_folder);
  ASSERT_FALSE(io.ok());
  // Just the kind's prefix is compared, leaving the rest of the message open.
  EXPECT_TRUE(io.error().starts_with("io error: ")) << io.error();
  Json no_destination = args("copy");
  no_destination.erase("destination");
  EXPECT_FALSE(call(no_destination).ok());
  Json other_account = args("copy");
  other_account["expectedActor"] = "user-2";
  // This sentence differs from the one begin_file_operation gives for a foreign account, so the
  // command refuses before the begin is reached.
  EXPECT_EQ(call(other_account).error(),
            "authentication failed: The active account or linked vault changed.");
  EXPECT_TRUE(operation_requests().empty());
  EXPECT_TRUE(recovery_files().empty());
  EXPECT_EQ(stored()->status, "clean");
}

}  // namespace
}  // namespace noteloom::sync::document_bundles::file_operation_test
