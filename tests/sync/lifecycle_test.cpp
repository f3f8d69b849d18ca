// Trash and restore: begin's refusals, the receipt check, the send with its failures, and the
// finish with its disk step.
#include "sync/document_bundles/lifecycle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lifecycle_test_support.h"

namespace noteloom::sync::document_bundles::lifecycle_test {
namespace {

using noteloom::testing::names_in;
using noteloom::testing::read_text;
using noteloom::testing::write_text;

// Follows one document through both operations and checks the record, the recovery snapshot, the
// page, the archive and the request at each stage.
TEST_F(LifecycleTest, TrashThenRestoreRoundTrip) {
  auto begun = begin_lifecycle(vault(), kActor, kPath, "trash", kVersion, kKey);
  ASSERT_TRUE(begun.ok()) << begun.error().display_text();
  EXPECT_EQ(begun->status, "trashing");
  // Beginning an operation does not raise the version. Only finishing one does: kVersion + 1 after
  // the Trash, kVersion + 2 after the restore.
  EXPECT_EQ(begun->version, kVersion);
  ASSERT_TRUE(begun->lifecycle);
  EXPECT_EQ(begun->lifecycle->request, (Json{{"baseRevision", "rev-1"}, {"idempotencyKey", kKey}}));
  // The archive name joins the document id and the idempotency key, so two operations on one
  // document do not share an archive.
  EXPECT_EQ(begun->lifecycle->archive_key, std::string(kDocumentId) + "-" + kKey);
  EXPECT_EQ(begun->lifecycle->disk_hash, clean_record().disk_hash);
  EXPECT_TRUE(begun->lifecycle->receipt.is_null());
  // The returned record is also the persisted one, so a caller may rely on it without reading
  // again.
  EXPECT_EQ(stored(), *begun);

  const Json saved = Json::parse(read_text(snapshot()));
  EXPECT_EQ(saved["operation"], "trash");
  EXPECT_EQ(saved["localMarkdown"], kContent);
  // The snapshot holds the record as it was before the operation, not the "trashing" one that
  // begin returns.
  EXPECT_EQ(saved["bundle"], clean_record().embedded());
  // Pins the layout as well as the content: two-space indentation with the keys in sorted order.
  EXPECT_TRUE(read_text(snapshot()).starts_with("{\n  \"bundle\": {\n    \"acknowledgedRevisionIds\""));

  auto trashed = sync_lifecycle(vault(), kActor, kPath, client());
  ASSERT_TRUE(trashed.ok()) << trashed.error().display_text();
  EXPECT_EQ(trashed->status, "trashed");
  EXPECT_EQ(trashed->version, kVersion + 1);
  // On completion the operation moves from lifecycle to completed_lifecycle, which frees the
  // record for the next begin while keeping the receipt.
  EXPECT_FALSE(trashed->lifecycle);
  ASSERT_TRUE(trashed->completed_lifecycle);
  EXPECT_EQ(trashed->completed_lifecycle->receipt, receipt(true));
  EXPECT_EQ(trashed->revision, receipt(true)["revision"]);
  EXPECT_EQ(trashed->acknowledged_revision_ids, std::vector<std::string>{"rev-1"});
  EXPECT_EQ(stored(), *trashed);
  // The page is gone, its bytes kept in the archive; diskHash names the trashed revision.
  EXPECT_FALSE(fs::exists(page()));
  EXPECT_EQ(read_text(archive()), kContent);
  // Although no page is left on disk, the hash is not cleared.
  EXPECT_EQ(trashed->disk_hash, sha256_hex(std::string_view(kContent)));

  auto sent = lifecycle_requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].path, std::string("/documents/") + kDocumentId + "/trash");
  // The body sent is the request saved by begin, not one built anew at send time. This is what
  // makes a resend identical.
  EXPECT_EQ(Json::parse(sent[0].body), begun->lifecycle->request);

  auto restoring = begin_lifecycle(vault(), kActor, kPath, "restore", kVersion + 1, kRestoreKey);
  ASSERT_TRUE(restoring.ok()) << restoring.error().display_text();
  EXPECT_EQ(restoring->status, "restoring");
  // A restore also names the revision to bring back, which here is the same as its base.
  EXPECT_EQ(restoring->lifecycle->request,
            (Json{{"baseRevision", "rev-1"}, {"idempotencyKey", kRestoreKey}, {"revisionId", "rev-1"}}));
  // There is no page on disk when a restore begins, so the snapshot records null instead of an
  // empty string.
  EXPECT_TRUE(Json::parse(read_text(snapshot(kRestoreKey)))["localMarkdown"].is_null());

  auto restored = sync_lifecycle(vault(), kActor, kPath, client());
  ASSERT_TRUE(restored.ok()) << restored.error().display_text();
  EXPECT_EQ(restored->status, "clean");
  EXPECT_EQ(restored->version, kVersion + 2);
  EXPECT_EQ(read_text(page()), kContent);
  // The receipts of both operations name rev-1, and the list keeps both entries, so it must not be
  // treated as a set.
  EXPECT_EQ(restored->acknowledged_revision_ids, (std::vector<std::string>{"rev-1", "rev-1"}));
  EXPECT_EQ(restored->completed_lifecycle->kind, "restore");
}

// One way for begin_lifecycle to refuse: the local state to arrange, the arguments to pass and the
// exact error text expected.
struct BeginRefusal {
  const char* name;
  // Runs before the record is stored, so it can change the page on disk, the record or both.
  std::function<void(const fs::path& page, DocumentBundle&)> arrange;
  const char* kind;
  std::int64_t version;
  const char* key;
  const char* actor;
  const char* text;
};

// Each case starts from a valid clean state and spoils it in one respect. Since the texts are
// exact, a case also shows which check answers.
TEST_F(LifecycleTest, BeginRefusalsChangeNothingAndWriteNoSnapshot) {
  const std::vector<BeginRefusal> cases = {
      {"outside edit", [](const fs::path& p, DocumentBundle&) { write_text(p, "# edited elsewhere\n"); },
       "trash", kVersion, kKey, kActor, "other: The local source changed. No Trash operation was started."},
      {"missing page", [](const fs::path& p, DocumentBundle&) { fs::remove(p); }, "trash", kVersion, kKey,
       kActor, "io error: No such file or directory (os error 2)"},
      {"occupied restore path", [](const fs::path&, DocumentBundle& r) { r.status = "trashed"; }, "restore",
       kVersion, kKey, kActor,
       "other: A local page already occupies the original path. It was not overwritten."},
      {"second begin",
       [](const fs::path&, DocumentBundle& r) {
         // An operation is already recorded while the status is still "clean", so the refusal must
         // come from the recorded operation and not from the status.
         r.lifecycle = LifecycleOperation{"trash", Json::object(), kVersion, r.disk_hash, "k", nullptr};
       },
       "trash", kVersion, kKey, kActor,
       "other: The document changed. Save and review it before trying again."},
      {"second begin, other version",
       [](const fs::path&, DocumentBundle& r) {
         // With both an open operation and a wrong version the answer is the same text, so the
         // caller learns only that the document changed.
         r.lifecycle = LifecycleOperation{"trash", Json::object(), kVersion, r.disk_hash, "k", nullptr};
       },
       "trash", kVersion + 7, kKey, kActor,
       "other: The document changed. Save and review it before trying again."},
      {"staged save",
       [](const fs::path&, DocumentBundle& r) {
         // A staged save that has not been sent would be lost from view by a Trash, so it blocks
         // the begin even though the page on disk is unchanged.
         r.pending = PendingBundle{4, "x", nullptr, kKey};
       },
       "trash", kVersion, kKey, kActor,
       "other: The document changed. Save and review it before trying again."},
      {"old version", [](const fs::path&, DocumentBundle&) {}, "trash", kVersion - 1, kKey, kActor,
       "other: The document changed. Save and review it before trying again."},
      {"trash of a trashed page", [](const fs::path&, DocumentBundle& r) { r.status = "trashed"; }, "trash",
       kVersion, kKey, kActor, "other: Resolve this document's pending operation before continuing."},
      {"restore of a clean page", [](const fs::path&, DocumentBundle&) {}, "restore", kVersion, kKey, kActor,
       "other: Resolve this document's pending operation before continuing."},
      {"key in braces", [](const fs::path&, DocumentBundle&) {}, "trash", kVersion,
       "{6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b}", kActor, "other: Invalid Trash operation."},
      {"copy is no Trash kind", [](const fs::path&, DocumentBundle&) {}, "copy", kVersion, kKey, kActor,
       "other: Invalid Trash operation."},
      {"another account", [](const fs::path&, DocumentBundle&) {}, "trash", kVersion, kKey, "user-2",
       "authentication failed: This Trash operation belongs to another account."},
      {"a document of another owner", [](const fs::path&, DocumentBundle& r) { r.owner_id = "user-9"; },
       "trash", kVersion, kKey, kActor,
       "authentication failed: This Trash operation belongs to another account."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DocumentBundle record = clean_record();
    // The page is written again for each case, because an earlier one may have edited or removed
    // it.
    noteloom::testing::write_text(page(), kContent);
    c.arrange(page(), record);
    store(record);
    auto begun = begin_lifecycle(vault(), c.actor, kPath, c.kind, c.version, c.key);
    ASSERT_FALSE(begun.ok());
    EXPECT_EQ(begun.error().display_text(), c.text);
    // Compared with the arranged record, not the clean one, so the state that caused the refusal
    // must survive it too.
    EXPECT_EQ(stored(), record);
    // The recovery folder may be absent or empty. Either shows that the refusal came before a
    // snapshot was written.
    EXPECT_FALSE(fs::exists(recovery()) && !names_in(recovery()).empty());
  }
  // A path without a journal record is refused before the page matters; no such page was created
  // either.
  auto missing = begin_lifecycle(vault(), kActor, "notes/none.md", "trash", kVersion, kKey);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().display_text(), "other: Missing rich journal.");
}

// The snapshot must be created as a new file. If it replaced an existing one, the recovery data of
// an earlier operation would be lost.
TEST_F(LifecycleTest, ExistingSnapshotNameFailsAsIoWithNoChange) {
  fs::create_directories(recovery());
  write_text(snapshot(), "earlier operation");
  auto begun = begin_lifecycle(vault(), kActor, kPath, "trash", kVersion, kKey);
  ASSERT_FALSE(begun.ok());
  EXPECT_EQ(begun.error().display_text(), "io error: File exists (os error 17)");
  // The failed snapshot leaves the record clean, so no operation is ever recorded without its
  // recovery copy.
  EXPECT_EQ(stored(), clean_record());
  EXPECT_EQ(read_text(snapshot()), "earlier operation");
}

// Sorts refusals into final ones, which end in "conflict", and passing ones, which leave the
// operation open. A 400 with the code CONFLICT counts as final, so the status alone does not
// decide. The 500 and 429 answers keep "trashing" and may be sent again.
TEST_F(LifecycleTest, RefusalsOfTheServiceByStatus) {
  struct Case {
    int status;
    const char* body;
    bool conflict;
  };
  const std::vector<Case> cases = {
      {409, R"({"error":"stale","code":"CONFLICT"})", true},
      {400, R"({"error":"stale","code":"CONFLICT"})", true},
      {403, R"({"error":"not yours","code":"FORBIDDEN"})", true},
      {404, R"({"error":"gone","code":"NOT_FOUND"})", true},
      {500, R"({"error":"boom"})", false},
      {429, R"({"error":"slow down"})", false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.status);
    // Puts the record back to clean, since the previous case left an operation in it and begin
    // would refuse.
    store(clean_record());
    // Adding 10 to i gives two digits, which complete the last group of the key: "9c0d1e2f3a"
    // becomes "9c0d1e2f3a10" for the first case. The key must differ each time because the earlier
    // snapshots stay on disk.
    const std::string key = "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a" + std::to_string(10 + i);
    ASSERT_TRUE(begin_lifecycle(vault(), kActor, kPath, "trash", kVersion, key).ok());
    const DocumentBundle begun = stored();
    script([&](const FakeRequest&) -> std::optional<FakeResponse> {
      return FakeResponse::raw(c.status, c.body);
    });
    auto refused = sync_lifecycle(vault(), kActor, kPath, client());
    ASSERT_FALSE(refused.ok());
    // The expected record is the begun one plus the error and, for a final refusal, the status.
    // Comparing whole records shows that nothing else changed.
    DocumentBundle expected = begun;
    expected.error = refused.error().display_text();
    if (c.conflict) expected.status = "conflict";
    EXPECT_EQ(stored(), expected);
    EXPECT_EQ(read_text(page()), kContent);
    // Without an accepted receipt the disk step does not run, so there is no archive and the page
    // stays, while the snapshot from begin is kept.
    EXPECT_FALSE(fs::exists(archive(key)));
    EXPECT_TRUE(fs::exists(snapshot(key)));
  }
}

// Calls the receipt check directly, without journal or network. Every case alters one valid Trash
// receipt, so a refusal can be traced to that change.
TEST_F(LifecycleTest, ReceiptCheck) {
  struct Case {
    const char* name;
    const char* kind;
    // Edits the receipt in place; an empty function leaves it valid for a Trash.
    std::function<void(Json&)> change;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"trash receipt", "trash", [](Json&) {}, true},
      {"restore receipt", "restore", [](Json& r) { r["document"]["trashedAt"] = nullptr; }, true},
      {"restore receipt without trashedAt", "restore", [](Json& r) { r["document"].erase("trashedAt"); },
       true},
      {"trash receipt with trashedAt null", "trash", [](Json& r) { r["document"]["trashedAt"] = nullptr; },
       false},
      {"restore receipt still trashed", "restore", [](Json&) {}, false},
      {"empty revision id", "trash",
       [](Json& r) {
         // Both ids are emptied together so that they still agree. Otherwise the case would be
         // refused for the mismatch and not for the empty id.
         r["revision"]["id"] = "";
         r["document"]["revisionId"] = "";
       },
       false},
      {"other document", "trash",
       [](Json& r) { r["document"]["id"] = "1b8f6c1e-2f3a-4a5b-9c7d-112233445566"; }, false},
      {"other owner", "trash", [](Json& r) { r["document"]["ownerId"] = "user-2"; }, false},
      {"other path", "trash", [](Json& r) { r["document"]["path"] = "notes/b.md"; }, false},
      {"revision id differs from the document's", "trash",
       [](Json& r) { r["document"]["revisionId"] = "rev-2"; }, false},
      {"revision of another document", "trash", [](Json& r) { r["revision"].erase("documentId"); }, false},
      {"other content", "trash", [](Json& r) { r["revision"]["content"] = "# B\n"; }, false},
      {"other hash", "trash", [](Json& r) { r["revision"]["contentHash"] = std::string(64, '0'); }, false},
      {"other metadata", "trash",
       [](Json& r) { r["revision"]["metadata"]["rich"]["comments"] = Json::array(); }, false},
      {"no base revision at all", "trash",
       [](Json& r) { r["revision"]["metadata"]["rich"].erase("baseRevision"); }, true},
      {"not an object", "trash", [](Json& r) { r = Json::array(); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The base receipt is a trashed one. That is why the restore cases must null or erase
    // trashedAt to be accepted, and why the unchanged receipt is refused for a restore.
    Json answer = receipt(true);
    c.change(answer);
    // Each refusal gives the same text, so the name in the trace is what tells the failing cases
    // apart.
    auto checked = validate_lifecycle_receipt(clean_record(), c.kind, answer);
    EXPECT_EQ(checked.ok(), c.accepted);
    if (!checked.ok()) {
      EXPECT_EQ(checked.error().display_text(),
                "other: The Trash receipt no longer matches this document. Its local source and recovery "
                "snapshot were retained.");
    }
  }
}

// The service answers successfully but with the opposite state: a Trash gets a document that is
// not trashed, a restore gets one that still is.
TEST_F(LifecycleTest, MismatchedReceiptsEndInConflictWithoutStoringThem) {
  struct Case {
    const char* kind;
    bool trashed_at;
  };
  for (const Case& c : {Case{"trash", false}, Case{"restore", true}}) {
    SCOPED_TRACE(c.kind);
    DocumentBundle record = clean_record();
    // A restore can begin only from a "trashed" record with no page at the path, so both are
    // arranged before the begin.
    if (std::string(c.kind) == "restore") {
      record.status = "trashed";
      fs::remove(page());
    }
    store(record);
    const std::string key = std::string(c.kind) == "trash" ? kKey : kRestoreKey;
    ASSERT_TRUE(begin_lifecycle(vault(), kActor, kPath, c.kind, kVersion, key).ok());
    script([&](const FakeRequest&) -> std::optional<FakeResponse> {
      return FakeResponse::json(receipt(c.trashed_at));
    });
    auto refused = sync_lifecycle(vault(), kActor, kPath, client());
    ASSERT_FALSE(refused.ok());
    const DocumentBundle after = stored();
    EXPECT_EQ(after.status, "conflict");
    EXPECT_EQ(after.error, refused.error().display_text());
    ASSERT_TRUE(after.lifecycle);
    // The rejected receipt goes into neither lifecycle nor remote. A stored receipt means that the
    // cloud part is done, and the next sync would go on to the disk step.
    EXPECT_TRUE(after.lifecycle->receipt.is_null());
    EXPECT_TRUE(after.remote.is_null());
  }
}

// Here the cloud accepts the Trash and the local disk step fails, so the conflict holds a valid
// receipt. Later syncs must report the conflict without another request.
TEST_F(LifecycleTest, AConflictIsNeverSentAgain) {
  ASSERT_TRUE(begin_lifecycle(vault(), kActor, kPath, "trash", kVersion, kKey).ok());
  // An archive of that name with other bytes: the disk step keeps both and stops.
  write_text(archive(), "other bytes");
  auto stopped = sync_lifecycle(vault(), kActor, kPath, client());
  ASSERT_FALSE(stopped.ok());
  const std::string text =
      "other: The local Trash archive already exists with different bytes. Both copies were kept for review.";
  EXPECT_EQ(stopped.error().display_text(), text);
  DocumentBundle after = stored();
  EXPECT_EQ(after.status, "conflict");
  EXPECT_EQ(after.error, text);
  // The receipt was stored before the disk step, so the failure there does not lose the proof that
  // the cloud has finished.
  EXPECT_EQ(after.remote, receipt(true));
  EXPECT_EQ(after.lifecycle->receipt, receipt(true));
  EXPECT_EQ(read_text(page()), kContent);
  EXPECT_EQ(read_text(archive()), "other bytes");

  auto again = sync_lifecycle(vault(), kActor, kPath, client());
  ASSERT_FALSE(again.ok());
  // The saved error already begins with "other: " and is wrapped in a new error of that kind, so
  // the prefix appears twice.
  EXPECT_EQ(again.error().display_text(), "other: " + text);
  EXPECT_EQ(lifecycle_requests().size(), 1u);
  // Reporting the conflict must not write the doubled text back, or the message would grow with
  // each call.
  EXPECT_EQ(stored(), after);

  // Removes the saved error to reach the fallback text, which is used when a conflict has no
  // explanation.
  after.error.reset();
  store(after);
  auto unexplained = sync_lifecycle(vault(), kActor, kPath, client());
  ASSERT_FALSE(unexplained.ok());
  EXPECT_EQ(unexplained.error().display_text(),
            "other: Review this Trash recovery bundle before continuing.");
}

// The list starts full, so adding the new id makes 1025 entries and the oldest, old-0, is dropped.
// This leaves old-1 at index 0, old-1023 at index 1022 and rev-1 at index 1023.
TEST_F(LifecycleTest, AcknowledgedRevisionIdsKeepTheNewest1024) {
  DocumentBundle record = clean_record();
  for (int i = 0; i < 1024; ++i) record.acknowledged_revision_ids.push_back("old-" + std::to_string(i));
  store(record);
  ASSERT_TRUE(begin_lifecycle(vault(), kActor, kPath, "trash", kVersion, kKey).ok());
  auto trashed = sync_lifecycle(vault(), kActor, kPath, client());
  ASSERT_TRUE(trashed.ok()) << trashed.error().display_text();
  const auto& ids = trashed->acknowledged_revision_ids;
  ASSERT_EQ(ids.size(), 1024u);
  EXPECT_EQ(ids.front(), "old-1");
  EXPECT_EQ(ids[1022], "old-1023");
  EXPECT_EQ(ids.back(), "rev-1");
}

// The path is free when the restore begins and taken by the time it is synced. The check made by
// begin is therefore not enough, and the finish must refuse on its own.
TEST_F(LifecycleTest, RestoreNeverWritesOverANewPage) {
  DocumentBundle record = clean_record();
  record.status = "trashed";
  store(record);
  fs::remove(page());
  ASSERT_TRUE(begin_lifecycle(vault(), kActor, kPath, "restore", kVersion, kRestoreKey).ok());
  write_text(page(), "# written meanwhile\n");
  auto refused = sync_lifecycle(vault(), kActor, kPath, client());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(
      refused.error().display_text(),
      "other: A new local page occupies this path. The restored cloud document was not written over it.");
  // The user's new page must be intact, since the restored content can still be had from the cloud
  // and this text cannot.
  EXPECT_EQ(read_text(page()), "# written meanwhile\n");
  EXPECT_EQ(stored().status, "conflict");
}

// None of these calls gets as far as a send, as the empty request list at the end confirms.
TEST_F(LifecycleTest, SyncRefusals) {
  auto missing = sync_lifecycle(vault(), kActor, "notes/none.md", client());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().display_text(), "other: Missing rich journal.");
  // The clean record from the fixture exists but has no operation, which is a different error from
  // having no record.
  auto idle = sync_lifecycle(vault(), kActor, kPath, client());
  ASSERT_FALSE(idle.ok());
  EXPECT_EQ(idle.error().display_text(), "other: Missing Trash operation.");
  // This record has no operation either, yet the answer is about the account, so ownership is
  // checked before the operation is looked at.
  auto foreign = sync_lifecycle(vault(), "user-2", kPath, client());
  ASSERT_FALSE(foreign.ok());
  EXPECT_EQ(foreign.error().display_text(),
            "authentication failed: This document journal belongs to another signed-in account.");
  EXPECT_TRUE(lifecycle_requests().empty());
}

}  // namespace
}  // namespace noteloom::sync::document_bundles::lifecycle_test
