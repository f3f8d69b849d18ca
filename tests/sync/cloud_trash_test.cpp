// The cloud Trash commands through the dispatcher on a linked vault's session, against the fake
// cloud's stateful documents service: the listing of the local Trash entries, and the restore of a
// document from the cloud Trash (its refusals before and after the document request, what it
// writes, its answer again under the same key, and its resumption).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_under_test.h"
#include "journal_test_support.h"
#include "lib/sha256_hex.h"
#include "linked_journal_support.h"
#include "support/file_text.h"
#include "sync/document_bundles/lifecycle.h"
#include "sync/document_bundles/trash_entries.h"

namespace noteloom::sync::document_bundles::linked_journal {
namespace {

using noteloom::testing::FakeDocument;
using noteloom::testing::FakeFault;
using noteloom::testing::read_text;
using noteloom::testing::write_text;

constexpr const char* kDocument = "5d1c7e2a-9b3f-4c8d-a6e5-0f1e2d3c4b5a";
constexpr const char* kPath = "notes/a.md";
constexpr const char* kContent = "# A\n\nkept in the cloud Trash\n";
constexpr const char* kKey = "8c7b6a59-4e3d-4c2b-9a18-f7e6d5c4b3a2";
constexpr const char* kOtherKey = "1a2b3c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5d";
// One sentence answers several different refusals: a document no longer trashed, a newer revision,
// another path, or an unknown revision. The reply alone can't tell them apart, so the tests that
// expect it also check the request log.
const std::string kPreviewGone =
    "authentication failed: This Trash preview no longer belongs to the linked account or retained version.";
const std::string kInvalid = "other: Invalid protected Trash request.";

// Seeds one trashed document into the fake service for every test, without importing it, so each
// test starts with a vault that has neither a page nor a record at kPath. Tests needing other
// documents add their own beside it.
class CloudTrashTest : public LinkedJournalTest {
 protected:
  void SetUp() override {
    LinkedJournalTest::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so without this check
    // the seeding below would run on a session that was never fully set up.
    if (HasFatalFailure()) return;
    fs::create_directories(vault() / "notes");
    const Json seeded = documents().add(
        kEmail,
        FakeDocument{
            .id = kDocument, .path = kPath, .content = kContent, .trashed_at = "2026-12-18T08:00:00Z"});
    // The service assigns the revision id when the document is added, so it has to be read from
    // the answer. A restore is accepted only while this is still the document's current revision.
    base_ = seeded["revision"]["id"].get<std::string>();
  }

  // Builds a request that is valid for the seeded document. Tests then overwrite single members,
  // so a refusal can be traced to the one thing they changed.
  Json restore_args(const std::string& key = kKey) const {
    return Json{{"vaultPath", vault().string()}, {"expectedActor", actor_}, {"path", kPath},
                {"documentId", kDocument},       {"baseRevision", base_},   {"idempotencyKey", key}};
  }
  CommandReply restore(Json args) { return call("document_bundle_restore_trash", std::move(args)); }
  CommandReply entries() {
    return call("document_bundle_trash_entries",
                {{"vaultPath", vault().string()}, {"expectedActor", actor_}});
  }

  // The state a refused restore must leave: no record, no page, no restore request.
  void expect_nothing_written() {
    EXPECT_FALSE(stored(kPath).has_value());
    EXPECT_FALSE(fs::exists(vault() / kPath));
    // A GET of the document is allowed here, since some refusals come only after it was fetched.
    // Only the POST whose path ends in "/restore" would change the cloud.
    for (const auto& request : document_requests()) EXPECT_FALSE(request.ends_with("/restore")) << request;
  }

  std::string base_;
};

TEST_F(CloudTrashTest, AnEmptyVaultListsNoEntriesAndCreatesTheJournal) {
  auto reply = entries();
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(*reply, Json::array());
  // Listing opens the journal, so the database file exists afterwards even though there was
  // nothing to list.
  EXPECT_TRUE(fs::exists(vault() / ".noteloom/document-bundles.db"));
}

TEST_F(CloudTrashTest, TheListingKeepsTheAccountsTrashedRecordsOperationsAndMovesInConflict) {
  using testing_support::bundle;
  // Both helpers take the record by value and return the changed copy. This one marks an operation
  // as still under way, while the next marks one as completed; the listing treats the two
  // differently.
  const auto with_operation = [](DocumentBundle record, const std::string& kind) {
    record.lifecycle = LifecycleOperation{kind, Json::object(), 1, record.disk_hash, "k", nullptr};
    return record;
  };
  const auto finished = [](DocumentBundle record, const std::string& kind) {
    record.completed_lifecycle = LifecycleCompletion{kind, Json::object(), Json::object()};
    return record;
  };
  // A record of this account is listed when it is trashed, when an operation is still open on it,
  // or when it is in conflict after a completed move. The last rule needs both halves:
  // "a/moved.md" has the move but no conflict, and "a/trash-conflict.md" has the conflict but a
  // completed trash, so neither is listed. The foreign record is trashed and would qualify but for
  // its account.
  const struct {
    DocumentBundle record;
    bool listed;
  } cases[] = {
      {bundle("a/trashed.md", actor_, "trashed"), true},
      {bundle("a/clean.md", actor_, "clean"), false},
      {with_operation(bundle("a/trashing.md", actor_, "trashing"), "trash"), true},
      {with_operation(bundle("a/copying.md", actor_, "copying"), "copy"), true},
      {with_operation(bundle("a/stuck.md", actor_, "conflict"), "restore"), true},
      {finished(bundle("a/moved-conflict.md", actor_, "conflict"), "move"), true},
      {finished(bundle("a/trash-conflict.md", actor_, "conflict"), "trash"), false},
      {bundle("a/plain-conflict.md", actor_, "conflict"), false},
      {finished(bundle("a/moved.md", actor_, "moved"), "move"), false},
      {bundle("a/foreign.md", "someone-else", "trashed"), false},
  };
  // Collected in the order the records are stored and compared as a sequence, so order counts.
  // "a/trashed.md" comes before "a/copying.md" here, and a listing sorted by path would fail.
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    store(c.record);
    if (c.listed) expected.push_back(c.record.path);
  }
  auto reply = entries();
  ASSERT_TRUE(reply.ok()) << reply.error();
  std::vector<std::string> listed;
  for (const auto& record : *reply) listed.push_back(record["path"].get<std::string>());
  EXPECT_EQ(listed, expected);
  // "a/trashed.md" was stored first and so is entry 0. An entry is the whole record in its compact
  // JSON form, not a summary of it.
  EXPECT_EQ((*reply)[0], Json::parse(*stored("a/trashed.md")->compact()));
}

TEST_F(CloudTrashTest, ARestoreImportsTheDocumentRestoresItAndAnswersTheReceipt) {
  auto reply = restore(restore_args());
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(read_text(vault() / kPath), kContent);
  const DocumentBundle record = *stored(kPath);
  EXPECT_EQ(record.status, "clean");
  EXPECT_EQ(record.version, 1);
  // The hash is taken over the exact bytes of the page, so it also shows that the content was
  // written without any change to line ends or trailing newline.
  EXPECT_EQ(record.disk_hash, sha256_hex(std::string_view(kContent)));
  ASSERT_TRUE(record.completed_lifecycle.has_value());
  EXPECT_EQ(record.completed_lifecycle->kind, "restore");
  // The answer is the receipt kept in the record. That stored copy is what lets a repeat under the
  // same key be answered later without the service.
  EXPECT_EQ(*reply, record.completed_lifecycle->receipt);
  EXPECT_TRUE((*reply)["document"]["trashedAt"].is_null());
  // Asks the service as well, because the receipt only shows what the journal kept, not the state
  // the cloud is in.
  EXPECT_TRUE(documents().get(kDocument)["document"]["trashedAt"].is_null());
  // The whole log is compared, so order and number both matter: the document is fetched and
  // checked first, then restored by exactly one POST.
  EXPECT_EQ(document_requests(),
            (std::vector<std::string>{"GET /documents/" + std::string(kDocument),
                                      "POST /documents/" + std::string(kDocument) + "/restore"}));
  // The restored page is listed no more.
  EXPECT_EQ(*entries(), Json::array());
}

TEST_F(CloudTrashTest, MalformedIdsAreRefusedBeforeAnyRequest) {
  // Each case replaces one member of a valid request. Length is tested on both sides: 31 digits
  // are too few, and a full hyphenated id with one more "0" is too many. Braces are refused, as is
  // an id of the right shape whose last character is "g", which is no hex digit.
  const struct {
    const char* member;
    std::string value;
    bool valid;
  } cases[] = {
      {"baseRevision", std::string(32, 'A'), true},  // 32 hex digits: a valid id of no such revision
      {"baseRevision", std::string(31, 'a'), false},
      {"baseRevision", std::string(kKey) + "0", false},
      {"documentId", "{" + std::string(kDocument) + "}", false},
      {"documentId", "5d1c7e2a-9b3f-4c8d-a6e5-0f1e2d3c4b5g", false},
      {"idempotencyKey", "not-a-key", false},
  };
  for (const auto& c : cases) {
    // The request count below is per case, so requests left from the case before must not be in
    // the log.
    cloud_.clear_requests();
    Json args = restore_args();
    args[c.member] = c.value;
    auto reply = restore(args);
    ASSERT_FALSE(reply.ok()) << c.member << " " << c.value;
    // A valid id goes to the service, whose document then no longer matches the preview.
    EXPECT_EQ(reply.error(), c.valid ? kPreviewGone : kInvalid) << c.member << " " << c.value;
    // One request means the id passed the format check and the document was fetched; zero means
    // the refusal came before anything was sent.
    EXPECT_EQ(document_requests().size(), c.valid ? 1u : 0u) << c.member << " " << c.value;
    expect_nothing_written();
  }
}

TEST_F(CloudTrashTest, ADocumentThatNoLongerMatchesThePreviewIsRefusedWithNothingWritten) {
  // In each case exactly one condition fails while the id and the base revision come from the
  // service. The last case names "notes/elsewhere.md" for a document that lies at "notes/d.md".
  const struct {
    const char* name;
    FakeDocument seed;
    std::string path;           // the page path the restore names
    bool edited_after_preview;  // a newer revision was saved since the preview
  } cases[] = {
      {"not trashed",
       {.id = "6e2d8f3b-ac40-4d9e-b7f6-1a2b3c4d5e6f", .path = "notes/b.md", .content = kContent},
       "notes/b.md",
       false},
      {"moved on",
       {.id = "7f3e9a4c-bd51-4eaf-88a7-2b3c4d5e6f70",
        .path = "notes/c.md",
        .content = kContent,
        .trashed_at = "2026-12-18T08:00:00Z"},
       "notes/c.md",
       true},
      {"at another path",
       {.id = "8a4fab5d-ce62-4fb0-99b8-3c4d5e6f7081",
        .path = "notes/d.md",
        .content = kContent,
        .trashed_at = "2026-12-18T08:00:00Z"},
       "notes/elsewhere.md",
       false},
  };
  for (const auto& c : cases) {
    const std::string id = c.seed.id;
    const Json seeded = documents().add(kEmail, c.seed);
    // Saved after the revision in seeded was taken, so the request below carries a base that is
    // now one revision behind.
    if (c.edited_after_preview) documents().save(id, "# A\n\nedited after the preview\n");
    cloud_.clear_requests();
    Json args = restore_args();
    args["documentId"] = id;
    args["path"] = c.path;
    args["baseRevision"] = seeded["revision"]["id"];
    auto reply = restore(args);
    ASSERT_FALSE(reply.ok()) << c.name;
    EXPECT_EQ(reply.error(), kPreviewGone) << c.name;
    // The single GET shows that the mismatch was found in the fetched document and that no restore
    // was sent after it.
    EXPECT_EQ(document_requests(), std::vector<std::string>{"GET /documents/" + id}) << c.name;
    EXPECT_FALSE(stored(c.path).has_value()) << c.name;
    EXPECT_FALSE(fs::exists(vault() / c.path)) << c.name;
  }
}

TEST_F(CloudTrashTest, APageThatAppearedAtThePathIsNeverOverwritten) {
  write_text(vault() / kPath, "# A\n\nwritten since the preview\n");
  auto reply = restore(restore_args());
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "other: A local page already occupies the restore path. It was not overwritten.");
  EXPECT_EQ(read_text(vault() / kPath), "# A\n\nwritten since the preview\n");
  EXPECT_FALSE(stored(kPath).has_value());
  // The document must still be trashed in the cloud. Had the service restored it before the local
  // page was noticed, the two sides would disagree.
  EXPECT_TRUE(documents().get(kDocument)["document"]["trashedAt"].is_string());
}

TEST_F(CloudTrashTest, OtherRecordsRefuseTheRestore) {
  using testing_support::bundle;
  // This record carries the seeded document's id under a different path, so kPath itself is free
  // and the refusal can only come from a lookup by document id.
  DocumentBundle elsewhere = bundle("notes/old-place.md", actor_, "moved");
  elsewhere.document_id = kDocument;
  const struct {
    const char* name;
    DocumentBundle record;
    std::string sentence;
  } cases[] = {
      {"another document at the path", bundle(kPath, actor_, "trashed"),
       "other: A different protected document occupies this local path."},
      {"another account's record at the path", bundle(kPath, "someone-else", "trashed"),
       "authentication failed: This document journal belongs to another signed-in account."},
      {"the document journalled at another path", elsewhere,
       "other: This document already has a protected journal at another local path."},
  };
  for (const auto& c : cases) {
    store(c.record);
    auto reply = restore(restore_args());
    ASSERT_FALSE(reply.ok()) << c.name;
    EXPECT_EQ(reply.error(), c.sentence) << c.name;
    EXPECT_FALSE(fs::exists(vault() / kPath)) << c.name;
    // The refusal must leave the record that was in the way exactly as it was, including the one
    // that belongs to another account.
    EXPECT_EQ(*stored(c.record.path), c.record) << c.name;
    // Undo the record for the next case: rows are never deleted by the journal itself.
    testing_support::raw_exec(vault(), "DELETE FROM document_bundles");
  }
}

TEST_F(CloudTrashTest, TheSameKeyAfterSuccessAnswersTheReceiptWithoutARequestAndANewKeyIsRefused) {
  auto first = restore(restore_args());
  ASSERT_TRUE(first.ok()) << first.error();
  // Cleared after the first restore, so an empty log below proves that the repeat was answered
  // from the journal alone.
  cloud_.clear_requests();
  auto again = restore(restore_args());
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(*again, *first);
  EXPECT_TRUE(document_requests().empty());

  write_text(vault() / "unrelated.md", "x");  // the vault goes on; the restored page stays as it is
  // The stored receipt answers only the key it was made under. A new key counts as a new restore:
  // the document is fetched again, is found to be no longer trashed, and is refused without
  // touching the restored page or its record.
  auto fresh = restore(restore_args(kOtherKey));
  ASSERT_FALSE(fresh.ok());
  EXPECT_EQ(fresh.error(), kPreviewGone);
  EXPECT_EQ(document_requests(), std::vector<std::string>{"GET /documents/" + std::string(kDocument)});
  EXPECT_EQ(read_text(vault() / kPath), kContent);
  EXPECT_EQ(stored(kPath)->status, "clean");
}

TEST_F(CloudTrashTest, ARestoreInterruptedAfterTheImportResumesUnderTheSameKey) {
  // As a crash right after the import leaves it: the record "trashed", nothing begun.
  auto resolved = documents().get(kDocument);
  // Calls the import step directly and stops there. The import is not given the idempotency key,
  // so the journal holds a trashed record with no operation tied to it, and the command has to
  // carry on from that.
  auto imported = import_remote_trash(vault(), actor_, kPath, kDocument, base_, resolved);
  ASSERT_TRUE(imported.ok()) << imported.error().display_text();
  EXPECT_EQ(imported->status, "trashed");
  EXPECT_EQ(*entries(), Json::array({Json::parse(*imported->compact())}));

  auto reply = restore(restore_args());
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(read_text(vault() / kPath), kContent);
  EXPECT_EQ(stored(kPath)->status, "clean");
}

TEST_F(CloudTrashTest, ARestoreWhoseRequestFailedResumesWithoutFetchingTheDocumentAgain) {
  // The fault hits the POST only, so the fetch and the import succeed and the failure falls in the
  // middle of the operation.
  documents().fail_next("POST", ".*/restore", FakeFault{.status = 503});
  auto failed = restore(restore_args());
  ASSERT_FALSE(failed.ok());
  // The record stays "restoring" after the failure, which is what the next call resumes from. The
  // page is not there yet, since it is written only once the service has accepted the restore.
  EXPECT_EQ(stored(kPath)->status, "restoring");
  EXPECT_FALSE(fs::exists(vault() / kPath));

  cloud_.clear_requests();
  auto resumed = restore(restore_args());
  ASSERT_TRUE(resumed.ok()) << resumed.error();
  // The lone POST shows that the second call took the content from what the first had stored
  // locally; a GET would mean it had started over.
  EXPECT_EQ(document_requests(),
            std::vector<std::string>{"POST /documents/" + std::string(kDocument) + "/restore"});
  EXPECT_EQ(read_text(vault() / kPath), kContent);
  EXPECT_EQ(*resumed, stored(kPath)->completed_lifecycle->receipt);
}

TEST_F(CloudTrashTest, ARestoreCutShortWhileWritingItsSnapshotResumesUnderTheSameKey) {
  using FailingOps = sync::testing_support::FailingOps;
  // The two failures leave different files behind: a failed write leaves an empty snapshot, while
  // a failed folder sync leaves a complete one. The resumed restore has to cope with either under
  // the same file name.
  const struct {
    const char* name;
    FailingOps::Call failing;  // what stops the first begin: the snapshot is left empty, or whole
    const char* id;
    const char* path;
  } cases[] = {
      {"torn", FailingOps::Call::kWrite, "9b5a0c6e-df73-4a01-8ac9-4d5e6f708192", "notes/torn.md"},
      {"unflushed", FailingOps::Call::kSyncFolder, "ac6b1d7f-e084-4b12-9bda-5e6f708192a3",
       "notes/unflushed.md"},
  };
  for (const auto& c : cases) {
    const Json seeded = documents().add(
        kEmail,
        FakeDocument{.id = c.id, .path = c.path, .content = kContent, .trashed_at = "2026-12-18T08:00:00Z"});
    const std::string base = seeded["revision"]["id"].get<std::string>();
    auto imported = import_remote_trash(vault(), actor_, c.path, c.id, base, seeded);
    ASSERT_TRUE(imported.ok()) << c.name;
    FailingOps ops;
    ops.failing = c.failing;
    // Uses kKey because restore_args sends the same key by default and the snapshot's file name
    // contains it. With another key the later restore would not meet the leftover file at all.
    ASSERT_FALSE(begin_lifecycle(vault(), actor_, c.path, "restore", 0, kKey, ops).ok()) << c.name;
    // The record must not move on before its snapshot is safely written, so a failed begin leaves
    // it "trashed" and the restore can begin again.
    ASSERT_EQ(stored(c.path)->status, "trashed") << c.name;

    Json args = restore_args();
    args["documentId"] = c.id;
    args["path"] = c.path;
    args["baseRevision"] = base;
    auto reply = restore(args);
    ASSERT_TRUE(reply.ok()) << c.name << ": " << reply.error();
    EXPECT_EQ(read_text(vault() / c.path), kContent) << c.name;
    // In the torn case this parse succeeds only if the empty file was replaced by a full snapshot.
    const Json snapshot = Json::parse(
        read_text(vault() / ".noteloom/document-recovery" / (std::string(c.id) + "-" + kKey + ".json")));
    // The snapshot holds the record as it was right after the import, before the restore changed
    // it.
    EXPECT_EQ(snapshot["bundle"], imported->embedded()) << c.name;
    EXPECT_EQ(snapshot["operation"], "restore") << c.name;
  }
}

}  // namespace
}  // namespace noteloom::sync::document_bundles::linked_journal
