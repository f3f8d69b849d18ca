// Trash and restore against the fake cloud's documents service: its receipts pass the receipt
// check, a repeated idempotency key is answered like the first, a stale base revision is refused,
// and a stage made while the request is held open is kept.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

#include "fake_cloud/document_service.h"
#include "lifecycle_test_support.h"
#include "sync/document_bundles/lifecycle.h"
#include "sync/document_bundles/staging.h"

namespace noteloom::sync::document_bundles::lifecycle_test {
namespace {

using noteloom::testing::FakeFault;
using noteloom::testing::read_text;

// This address creates the account, receives the device token and owns the document, so requests
// from client_ come from the document's owner.
constexpr const char* kEmail = "ada@example.test";

// Sets up the same document on both sides: in the fake service and as a clean page with its
// journal record. Here the service itself makes the receipts, where the other lifecycle tests
// script them.
class LifecycleServiceTest : public ::testing::Test {
 protected:
  // The order matters: the account supplies actor_ for the record, and the document must be added
  // before its revision can be copied.
  void SetUp() override {
    actor_ = cloud_.add_account({.email = kEmail, .password = "pw"});
    auto made = ApiClient::create(cloud_.base_url(), cloud_.issue_device_token(kEmail, "dev-1"));
    ASSERT_TRUE(made.ok()) << made.error().display_text();
    // The client exists only once create has succeeded, so the member is optional and filled in
    // here.
    client_.emplace(std::move(*made));
    const Json metadata{{"rich", {{"baseRevision", nullptr}, {"documentId", kDocumentId}}}};
    const Json document = cloud_.documents().add(
        kEmail, {.id = kDocumentId, .path = kPath, .content = kContent, .metadata = metadata});
    fs::create_directories(vault() / "notes");
    noteloom::testing::write_text(page(), kContent);

    DocumentBundle record;
    record.actor_id = actor_;
    record.owner_id = actor_;
    record.document_id = kDocumentId;
    record.path = kPath;
    // The service chose this revision. A Trash request names it as its base, so a made-up one
    // would be refused as stale.
    record.revision = document["revision"];
    record.version = kVersion;
    // The hash must be that of the bytes just written to the page, or begin_lifecycle would refuse
    // with a changed local source.
    record.disk_hash = sha256_hex(std::string_view(kContent));
    record.status = "clean";
    // The write lock is held while the record is persisted and released when SetUp returns, before
    // a test calls into the lifecycle code.
    WriteLockGuard lock;
    auto connection = db(vault());
    ASSERT_TRUE(connection.ok());
    ASSERT_TRUE(persist(*connection, record).ok());
  }

  const fs::path& vault() const { return vault_.path(); }
  fs::path page() const { return vault() / kPath; }
  bool trashed_in_cloud() { return !cloud_.documents().get(kDocumentId)["document"]["trashedAt"].is_null(); }

  // On a failed or empty lookup this records a test failure and returns a default record, so the
  // caller does not dereference an empty value.
  DocumentBundle stored() {
    auto record = cached(vault(), actor_, kPath);
    EXPECT_TRUE(record.ok() && record->has_value());
    return record.ok() && record->has_value() ? **record : DocumentBundle{};
  }

  SyncResult<DocumentBundle> sync() { return sync_lifecycle(vault(), actor_, kPath, *client_); }

  // Other traffic to the fake cloud is left out, so the counts and bodies are those of Trash sends
  // alone.
  std::vector<noteloom::testing::FakeRequest> trash_requests() const {
    std::vector<noteloom::testing::FakeRequest> out;
    for (auto& request : cloud_.requests()) {
      if (request.path.ends_with("/trash")) out.push_back(request);
    }
    return out;
  }

  noteloom::testing::TempDir vault_{"lifecycle-service"};
  FakeCloud cloud_;
  std::string actor_;
  std::optional<ApiClient> client_;
};

TEST_F(LifecycleServiceTest, TrashAndRestoreRoundTrip) {
  ASSERT_TRUE(begin_lifecycle(vault(), actor_, kPath, "trash", kVersion, kKey).ok());
  auto trashed = sync();
  ASSERT_TRUE(trashed.ok()) << trashed.error().display_text();
  EXPECT_EQ(trashed->status, "trashed");
  EXPECT_TRUE(trashed_in_cloud());
  EXPECT_FALSE(fs::exists(page()));

  // The finished Trash raised the version by one, so the restore must be begun with kVersion + 1.
  ASSERT_TRUE(begin_lifecycle(vault(), actor_, kPath, "restore", kVersion + 1, kRestoreKey).ok());
  auto restored = sync();
  ASSERT_TRUE(restored.ok()) << restored.error().display_text();
  EXPECT_EQ(restored->status, "clean");
  EXPECT_FALSE(trashed_in_cloud());
  // Trash removed this file, so the content found here was written by the restore.
  EXPECT_EQ(read_text(page()), kContent);
  EXPECT_EQ(restored->disk_hash, sha256_hex(std::string_view(kContent)));
}

TEST_F(LifecycleServiceTest, ALostReplyRecordsOnlyTheErrorAndTheIdenticalResendFinishes) {
  ASSERT_TRUE(begin_lifecycle(vault(), actor_, kPath, "trash", kVersion, kKey).ok());
  // Kept so that the whole record can be compared after the failure, not just a few fields.
  const DocumentBundle begun = stored();
  // The Trash takes effect in the cloud; only its answer is lost.
  cloud_.documents().fail_next("POST", "/[^/]+/trash", FakeFault{.close_without_reply = true});
  auto lost = sync();
  ASSERT_FALSE(lost.ok());
  // A lost reply is a transport error, not a conflict, so the operation stays open for another
  // send.
  EXPECT_EQ(lost.error().kind(), SyncErrorKind::kHttp);
  DocumentBundle expected = begun;
  expected.error = lost.error().display_text();
  EXPECT_EQ(stored(), expected);
  EXPECT_TRUE(trashed_in_cloud());
  // The cloud copy is already in the trash, but without a receipt the local page must not be
  // touched.
  EXPECT_EQ(read_text(page()), kContent);

  auto finished = sync();
  ASSERT_TRUE(finished.ok()) << finished.error().display_text();
  EXPECT_EQ(finished->status, "trashed");
  // Finishing also clears the error that the lost reply left in the record.
  EXPECT_FALSE(finished->error);
  const auto sent = trash_requests();
  ASSERT_EQ(sent.size(), 2u);
  // Equal bodies carry the same key, so the service answers the second request like the first
  // instead of refusing a document that is already trashed.
  EXPECT_EQ(sent[0].body, sent[1].body);
}

TEST_F(LifecycleServiceTest, ANewerCloudRevisionRefusesTheTrash) {
  cloud_.documents().save(kDocumentId, "# edited on the web\n");
  // begin_lifecycle has no client and checks local state only, so it succeeds although the cloud
  // has moved on. The stale base comes to light at the send.
  ASSERT_TRUE(begin_lifecycle(vault(), actor_, kPath, "trash", kVersion, kKey).ok());
  auto refused = sync();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind(), SyncErrorKind::kConflict);
  const DocumentBundle after = stored();
  EXPECT_EQ(after.status, "conflict");
  EXPECT_EQ(after.error, refused.error().display_text());
  // The operation stays recorded for recovery, with no receipt because the service did not carry
  // it out.
  EXPECT_TRUE(after.lifecycle->receipt.is_null());
  EXPECT_FALSE(trashed_in_cloud());
  EXPECT_EQ(read_text(page()), kContent);
}

TEST_F(LifecycleServiceTest, AStageDuringTheHeldRequestKeepsTheNewerDraft) {
  ASSERT_TRUE(begin_lifecycle(vault(), actor_, kPath, "trash", kVersion, kKey).ok());
  // The hold is set before the sender starts, otherwise the request could pass through before
  // there is anything to stop it.
  auto hold = cloud_.documents().hold_next("POST", "/[^/]+/trash");
  std::optional<SyncResult<DocumentBundle>> finished;
  // Only the sender writes to finished, and this thread reads it after the join, so no lock is
  // needed for it.
  std::thread sender([&] { finished.emplace(sync()); });
  // The result is kept and asserted only after the join. An assertion that returned here would
  // destroy a joinable thread, which ends the process.
  const bool arrived = hold.wait_arrived();
  // WRITE_LOCK is free while the request is out, so the stage goes through now.
  std::optional<SyncResult<DocumentBundle>> staged;
  if (arrived)
    staged.emplace(stage(vault(), actor_, kPath, "# A newer draft\n", Json::object(), kRestoreKey));
  // The release must come before the join, since the sender is waiting for the held answer.
  hold.release();
  sender.join();
  ASSERT_TRUE(arrived);
  ASSERT_TRUE(staged->ok()) << staged->error().display_text();
  ASSERT_TRUE(finished.has_value());
  ASSERT_FALSE(finished->ok());
  const std::string text =
      "other: The cloud Trash operation finished, but a newer local draft was kept for recovery.";
  EXPECT_EQ(finished->error().display_text(), text);
  const DocumentBundle after = stored();
  EXPECT_EQ(after.status, "conflict");
  EXPECT_EQ(after.error, text);
  // The cloud did trash the document, so its receipt is kept along with the newer draft. The
  // conflict status stops the local half of the operation, and the page stays in place.
  EXPECT_FALSE(after.lifecycle->receipt.is_null());
  EXPECT_EQ(after.remote, after.lifecycle->receipt);
  ASSERT_TRUE(after.pending);
  EXPECT_EQ(after.pending->content, "# A newer draft\n");
  EXPECT_EQ(read_text(page()), kContent);
}

}  // namespace
}  // namespace noteloom::sync::document_bundles::lifecycle_test
