// Copy and move of a rich page against the fake documents service: the begin step's refusals,
// the state both paths are left in, receipts that lie, and sources or destinations that changed
// while the request was out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file_operation_test_support.h"
#include "sync/document_bundles/cloud_pass.h"
#include "sync/document_bundles/staged_metadata.h"
#include "sync/document_bundles/write_guard.h"

namespace noteloom::sync::document_bundles::file_operation_test {
namespace {

using noteloom::testing::FakeFault;
using noteloom::testing::FakeTamper;

// One sentence covers three causes: a file on disk, another record's path, and a path reserved by
// an operation still in progress.
constexpr const char* kOccupied =
    "other: A local page or protected operation occupies the destination. Nothing was overwritten.";
// Every mismatch in a receipt gives this same sentence, both as the returned error and in the
// source record, so tests rely on the case's name to tell which check was meant.
constexpr const char* kReceiptRefused =
    "other: The copy/move receipt does not match the exact source, formatting and approved assets. Both "
    "paths remain protected for recovery.";

// Sets up three ways a destination can be taken, then runs each refusal against the same clean
// source.
TEST_F(FileOperationTest, BeginRefusesAndLeavesNoTrace) {
  // A file without a record.
  write_text(file("archive/plain.md"), "plain\n");
  DocumentBundle elsewhere = *stored();
  elsewhere.path = "archive/other.md";
  // A record without a file at its path.
  store(elsewhere);
  DocumentBundle copying = elsewhere;
  copying.path = "archive/third.md";
  copying.status = "copying";
  // archive/taken.md has neither file nor record. It is reserved solely by the path in this
  // unfinished operation's request.
  copying.lifecycle = LifecycleOperation{"copy", Json{{"path", "archive/taken.md"}}, 1, "", "k", nullptr};
  store(copying);
  const DocumentBundle before = *stored();

  // An empty actor stands for the linked account. The refused key holds 32 hex digits without
  // hyphens, a form that is accepted for revision ids but not for idempotency keys.
  struct Case {
    const char* what;
    std::string actor, kind, destination, key;
    std::int64_t version;
    std::string error;  // the display text, or its kind's prefix when it ends with ": "
  } cases[] = {
      {"the source's own path", "", "copy", kPath, kKey, kVersion,
       "other: Choose a different, unused Markdown destination."},
      {"a capital kind", "", "Copy", kDestination, kKey, kVersion,
       "other: Choose a different, unused Markdown destination."},
      {"another kind", "", "rename", kDestination, kKey, kVersion,
       "other: Choose a different, unused Markdown destination."},
      {"a key that is no UUID", "", "move", kDestination, "6f1c2a3b4d5e4f608a7b9c0d1e2f3a4b", kVersion,
       "other: Choose a different, unused Markdown destination."},
      {"a version that moved on", "", "move", kDestination, kKey, kVersion - 1,
       "other: The source changed. Save and review it before copying or moving."},
      {"a plain page at the destination", "", "copy", "archive/plain.md", kKey, kVersion, kOccupied},
      {"another record's path", "", "copy", "archive/other.md", kKey, kVersion, kOccupied},
      {"another operation's destination", "", "move", "archive/taken.md", kKey, kVersion, kOccupied},
      {"a folder that does not exist", "", "copy", "missing/b.md", kKey, kVersion, "io error: "},
      {"no Markdown name", "", "copy", "archive/b.txt", kKey, kVersion, "invalid path: "},
      {"another account", "user-2", "copy", kDestination, kKey, kVersion,
       "authentication failed: The linked document account changed."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto refused = begin_file_operation(vault(), c.actor.empty() ? actor() : c.actor, kPath, c.kind,
                                        c.destination, c.version, c.key);
    ASSERT_FALSE(refused.ok());
    // A sentence ending in ": " is matched as a prefix, because the detail after it is not fixed
    // here.
    if (c.error.ends_with(": ")) {
      EXPECT_TRUE(refused.error().display_text().starts_with(c.error)) << refused.error().display_text();
    } else {
      EXPECT_EQ(refused.error().display_text(), c.error);
    }
    // Checked after each case, so a refusal that left something behind fails under its own trace
    // and cannot disturb the next case unnoticed.
    EXPECT_EQ(*stored(), before);
    EXPECT_TRUE(recovery_files().empty());
  }

  auto missing = begin_file_operation(vault(), actor(), "notes/none.md", "copy", kDestination, 0, kKey);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().display_text(), "other: Missing rich source journal.");

  // The record is still clean and its version still matches, so the refusal can come only from
  // comparing the page's bytes with what the record knows. No recovery file exists afterwards.
  write_text(file(kPath), "# edited outside the editor\n");
  auto edited = begin("move");
  ASSERT_FALSE(edited.ok());
  EXPECT_EQ(edited.error().display_text(), "other: The source bytes changed. No file operation was started.");
  EXPECT_TRUE(recovery_files().empty());
  EXPECT_TRUE(operation_requests().empty());
}

// The snapshot is written before the record changes, so a crash between the two leaves a clean
// record beside a snapshot that may be torn. Repeating the call has to finish that snapshot
// instead of treating the file as a collision.
TEST_F(FileOperationTest, ABeginKilledWhileWritingItsSnapshotIsCompletedByTheSameCall) {
  // A first begin that wrote its whole snapshot and was killed before the record changed gives
  // the text the torn ones below must grow into.
  ASSERT_TRUE(begin("move").ok());
  const std::string whole = read_text(snapshot());
  const DocumentBundle begun = *stored();
  // Covers an empty file, half the text and the full text. For a snapshot of 600 bytes the kept
  // lengths are 0, 300 and 600.
  for (const std::size_t kept : {std::size_t{0}, whole.size() / 2, whole.size()}) {
    SCOPED_TRACE(kept);
    // Puts the record back to how it looked before the begin, while the snapshot stays behind in
    // part or whole.
    DocumentBundle clean = begun;
    clean.status = "clean";
    clean.lifecycle.reset();
    store(clean);
    fs::remove(snapshot());
    write_text(snapshot(), whole.substr(0, kept));
    auto again = begin("move");
    ASSERT_TRUE(again.ok()) << again.error().display_text();
    // The repeated begin must rebuild the very same record, including the request and archive key.
    EXPECT_EQ(*again, begun);
    EXPECT_EQ(read_text(snapshot()), whole);
  }

  // Bytes that are not this snapshot's beginning stay, and the key is refused.
  DocumentBundle clean = begun;
  clean.status = "clean";
  clean.lifecycle.reset();
  store(clean);
  fs::remove(snapshot());
  // A real snapshot is indented, so a line break follows its opening brace. These bytes already
  // differ at the second character and cannot be a torn beginning.
  write_text(snapshot(), "{\"someone\": \"else\"}");
  auto refused = begin("move");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind(), SyncErrorKind::kIo);
  EXPECT_EQ(read_text(snapshot()), "{\"someone\": \"else\"}");
  EXPECT_EQ(*stored(), clean);
  // Choosing another destination does not get round the foreign file: the same key still leads to
  // it, and the begin fails again.
  auto other_destination = begin("move", "archive/c.md");
  ASSERT_FALSE(other_destination.ok());
  EXPECT_EQ(other_destination.error().kind(), SyncErrorKind::kIo);
}

// Both records keep the clean record's version, so a matching version is not enough to start an
// operation. The first still has status "clean" and is refused for its draft alone, the second for
// its status alone.
TEST_F(FileOperationTest, BeginRefusesARecordThatIsNotCleanWhateverItsVersion) {
  const DocumentBundle clean = *stored();
  DocumentBundle pending = clean;
  pending.pending = PendingBundle{kVersion, "# draft\n", Json::object(), kOtherKey};
  DocumentBundle conflict = clean;
  conflict.status = "conflict";
  for (const DocumentBundle& record : {pending, conflict}) {
    store(record);
    auto refused = begin("copy");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().display_text(),
              "other: The source changed. Save and review it before copying or moving.");
    EXPECT_EQ(*stored(), record);
  }
}

TEST_F(FileOperationTest, AMoveLeavesTheOldPathGuardedAndTheNewPathClean) {
  const DocumentBundle before = *stored();
  auto begun = begin("move");
  ASSERT_TRUE(begun.ok()) << begun.error().display_text();
  EXPECT_EQ(begun->status, "moving");
  // The base revision is the one the source held at the begin. The request is stored in the
  // record, which lets a later attempt send the same body.
  EXPECT_EQ(
      begun->lifecycle->request,
      (Json{{"baseRevision", before.revision["id"]}, {"idempotencyKey", kKey}, {"path", kDestination}}));
  EXPECT_EQ(begun->lifecycle->archive_key, std::string(kDocumentId) + "-" + kKey);
  // Nothing exists at the destination yet, neither page nor record. The operation recorded on the
  // source is enough to guard it.
  EXPECT_EQ(guard_refusal(vault(), kDestination), std::string(kProtectedRefusal));

  auto moved = sync();
  ASSERT_TRUE(moved.ok()) << moved.error().display_text();
  // After exactly one request, the service's current document is what the move answered with. Any
  // other count leaves a null value that the comparisons below cannot match.
  const Json receipt = operation_requests().size() == 1 ? cloud_.documents().get(kDocumentId) : Json();
  EXPECT_EQ(moved->path, kDestination);
  EXPECT_EQ(moved->document_id, kDocumentId);
  EXPECT_EQ(moved->status, "clean");
  EXPECT_EQ(moved->version, kVersion + 1);
  EXPECT_EQ(moved->revision, receipt["revision"]);
  EXPECT_EQ(moved->acknowledged_revision_ids, std::vector<std::string>{receipt["revision"]["id"]});
  // The new record's hash is that of the page written at the destination, which is what later
  // checks of the file's bytes compare with.
  EXPECT_EQ(moved->disk_hash, sha256_hex(std::string_view(kContent)));
  EXPECT_EQ(*stored(kDestination), *moved);
  EXPECT_EQ(read_text(file(kDestination)), kContent);

  // The old path's record is kept as a marker of the move. Its version rises and it holds the
  // receipt, while its revision and disk hash still describe the page as it was before.
  const DocumentBundle old = *stored();
  EXPECT_EQ(old.status, "moved");
  EXPECT_EQ(old.version, kVersion + 1);
  EXPECT_EQ(old.remote, receipt);
  EXPECT_FALSE(old.lifecycle);
  ASSERT_TRUE(old.completed_lifecycle);
  EXPECT_EQ(old.completed_lifecycle->kind, "move");
  EXPECT_EQ(old.completed_lifecycle->receipt, receipt);
  EXPECT_EQ(old.revision, before.revision);
  EXPECT_EQ(old.disk_hash, before.disk_hash);
  EXPECT_FALSE(fs::exists(file(kPath)));
  // The source page is not lost when it leaves its path: its bytes remain in the operation
  // archive.
  EXPECT_EQ(read_text(archive()), kContent);
  // The status "moved" keeps the old path guarded even though no operation is pending there any
  // more.
  EXPECT_EQ(guard_refusal(vault(), kPath), std::string(kProtectedRefusal));

  const Json kept = Json::parse(read_text(snapshot()));
  EXPECT_EQ(kept, (Json{{"bundle", before.embedded()},
                        {"destination", kDestination},
                        {"localMarkdown", kContent},
                        {"operation", "move"}}));
  // The exact text matters as well as the values, because a repeated begin compares a torn
  // snapshot with this text byte by byte. A change of indentation or key order would make older
  // torn snapshots look foreign.
  EXPECT_EQ(read_text(snapshot()), kept.dump(2)) << "indented, keys sorted";
}

// Unlike a move, a copy creates a second document, so the new record starts over while the source
// goes on as a clean page.
TEST_F(FileOperationTest, ACopyLeavesTheSourceCleanAndTheCopyAtVersionZero) {
  const DocumentBundle before = *stored();
  ASSERT_TRUE(begin("copy").ok());
  auto copied = sync();
  ASSERT_TRUE(copied.ok()) << copied.error().display_text();
  EXPECT_NE(copied->document_id, kDocumentId);
  EXPECT_EQ(copied->path, kDestination);
  // The local version restarts at 0 and the service's revision number at 1. Neither is carried
  // over from the source.
  EXPECT_EQ(copied->version, 0);
  EXPECT_EQ(copied->status, "clean");
  EXPECT_EQ(copied->revision["number"], 1);
  // Comments belong to the source document, so the copy must come back with an empty list.
  EXPECT_EQ(copied->revision["metadata"]["rich"]["comments"], Json::array());
  EXPECT_EQ(copied->revision, cloud_.documents().get(copied->document_id)["revision"]);
  EXPECT_EQ(read_text(file(kDestination)), kContent);

  const DocumentBundle source = *stored();
  EXPECT_EQ(source.status, "clean");
  // The source's version rises although its content and revision stay the same. A caller still
  // holding kVersion therefore has an outdated version for any new operation.
  EXPECT_EQ(source.version, kVersion + 1);
  // A move leaves the receipt in the old record's remote field. After a copy the field stays null,
  // and the completed operation is what remembers the result.
  EXPECT_TRUE(source.remote.is_null());
  ASSERT_TRUE(source.completed_lifecycle);
  EXPECT_EQ(source.completed_lifecycle->kind, "copy");
  EXPECT_EQ(source.revision, before.revision);
  EXPECT_EQ(read_text(file(kPath)), kContent);
  // No archive is made, since the source page stays where it is.
  EXPECT_FALSE(fs::exists(archive()));
  EXPECT_EQ(recovery_files(), std::vector<std::string>{snapshot().filename()});
}

// Each case changes one field of an otherwise correct reply, so each check on the receipt has to
// catch its own lie without help from the others.
TEST_F(FileOperationTest, AReceiptThatLiesPutsTheSourceInConflictAndWritesNothingAtTheDestination) {
  const Json other_id = Json("9d8c7b6a-5f4e-4d3c-8b2a-112233445566");
  // The tamper's first part is the path of the field inside the reply, the second the value put
  // there.
  struct Case {
    const char* what;
    const char* kind;
    FakeTamper tamper;
  } cases[] = {
      {"a copy that kept the source's id", "copy", {"/document/id", Json(kDocumentId)}},
      {"a copy at revision 2", "copy", {"/revision/number", Json(2)}},
      {"a copy that kept its comments",
       "copy",
       {"/revision/metadata/rich/comments", source_metadata()["rich"]["comments"]}},
      {"a move to another document", "move", {"/document/id", other_id}},
      {"a move whose revision names another document", "move", {"/revision/documentId", other_id}},
      {"another owner", "move", {"/document/ownerId", Json("user-2")}},
      {"a trashed result", "move", {"/document/trashedAt", Json("2026-12-19T10:00:00Z")}},
      {"another path", "move", {"/document/path", Json("archive/c.md")}},
      {"another revision path", "copy", {"/revision/path", std::nullopt}},
      {"other content", "move", {"/revision/content", Json("# forged\n")}},
      {"another hash", "copy", {"/revision/contentHash", Json(std::string(64, '0'))}},
      {"another manifest", "move", {"/revision/manifest", Json::object()}},
      {"stale assets", "copy", {"/revision/assetsStale", Json(true)}},
      {"a base revision left behind", "move", {"/revision/metadata/rich/baseRevision", Json("r0")}},
      {"a document revision that differs", "move", {"/document/revisionId", Json(std::string(32, 'b'))}},
  };
  const DocumentBundle clean = *stored();
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each round starts again from the clean source with a key of its own.
    store(clean);
    write_text(file(kPath), kContent);
    std::error_code ignored;
    fs::remove(file(kDestination), ignored);
    // An earlier round may have moved or copied the document in the fake service, so the service
    // starts over too.
    cloud_.documents().reset();
    cloud_.documents().add(kEmail, {.id = kDocumentId,
                                    .path = kPath,
                                    .content = kContent,
                                    .metadata = source_metadata(),
                                    .manifest = Json{{"images", Json::array()}},
                                    .assets_stale = false});
    DocumentBundle fresh = clean;
    // The document was just added again, so the local record takes its revision from the service.
    // Otherwise the begin would send a base revision the service does not hold.
    fresh.revision = cloud_.documents().get(kDocumentId)["revision"];
    store(fresh);
    // Two digits complete the last group of the UUID to twelve characters: the first round ends in
    // 3a10 and the fifteenth in 3a24. Without a key of its own a round would meet the snapshot of
    // the one before.
    const std::string key = "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a" + std::to_string(10 + round++);
    ASSERT_TRUE(begin(c.kind, kDestination, key).ok());
    cloud_.documents().tamper_next("POST", ".*/(copy|move)", c.tamper);

    auto refused = sync();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().display_text(), kReceiptRefused);
    const DocumentBundle after = *stored();
    EXPECT_EQ(after.status, "conflict");
    EXPECT_EQ(after.error, std::string(kReceiptRefused));
    ASSERT_TRUE(after.lifecycle);
    // A refused receipt is not stored in the operation. A stored receipt is thus one that passed
    // validation, and the finish can rely on it without asking the service again.
    EXPECT_TRUE(after.lifecycle->receipt.is_null());
    EXPECT_FALSE(stored(kDestination));
    EXPECT_FALSE(fs::exists(file(kDestination)));
    EXPECT_EQ(read_text(file(kPath)), kContent);
    // Both paths stay guarded while the operation waits for review.
    EXPECT_TRUE(guard_refusal(vault(), kDestination));
  }
}

// Calls the validation directly, without a request, to check the form of the revision id by
// itself.
TEST_F(FileOperationTest, ARevisionIdIsUuidTextOrThirtyTwoHexDigits) {
  ASSERT_TRUE(begin("move").ok());
  const DocumentBundle record = *stored();
  // Builds a receipt that is right in every other respect. The id goes into the revision, the
  // document and the metadata alike, so a refusal can come only from its form and not from a
  // disagreement between those places.
  const auto receipt_with = [&](const std::string& revision_id) {
    Json revision = record.revision;
    revision["id"] = revision_id;
    revision["path"] = kDestination;
    revision["metadata"] = file_metadata(record.revision["metadata"], kDocumentId, revision_id, false);
    return Json{{"document",
                 {{"id", kDocumentId},
                  {"ownerId", actor()},
                  {"path", kDestination},
                  {"revisionId", revision_id},
                  {"trashedAt", nullptr}}},
                {"revision", revision}};
  };
  // Length alone must not decide. The id ending in "g" has 32 characters but one is no hex digit,
  // and the last one has the 36 characters of a UUID with its hyphens in the wrong places.
  struct Case {
    std::string id;
    bool accepted;
  } cases[] = {
      {std::string(32, 'a'), true},
      {"0123456789ABCDEFabcdef0123456789", true},
      {"9D8C7B6A-5F4E-4D3C-8B2A-112233445566", true},
      {std::string(31, 'a'), false},
      {std::string(33, 'a'), false},
      {std::string(31, 'a') + "g", false},
      {"9d8c7b6a5f4e-4d3c-8b2a-1122334455667", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(validate_file_receipt(record, *record.lifecycle, receipt_with(c.id)).ok(), c.accepted);
  }
}

// The two kinds differ once the source page is gone: a copy has no second place to find the bytes,
// while a move can take them from its archive.
TEST_F(FileOperationTest, AVanishedSourceFailsACopyAndAMoveProceedsFromItsArchive) {
  ASSERT_TRUE(begin("copy").ok());
  fs::remove(file(kPath));
  auto copy = sync();
  ASSERT_FALSE(copy.ok());
  EXPECT_EQ(copy.error().display_text(),
            "other: The source or its operation archive is unavailable. The recovery bundle remains saved.");
  EXPECT_EQ(stored()->status, "conflict");
  // The receipt was stored before the source page was looked at, so the cloud's result survives
  // the local failure.
  EXPECT_FALSE(stored()->lifecycle->receipt.is_null());
  EXPECT_FALSE(fs::exists(file(kDestination)));

  // A move whose earlier attempt set the page aside and removed it before dying.
  DocumentBundle clean = *stored();
  // Clears everything the failed copy left in the record, so that the move begins from a clean
  // source again.
  clean.status = "clean";
  clean.lifecycle.reset();
  clean.error.reset();
  clean.remote = nullptr;
  clean.revision = cloud_.documents().get(kDocumentId)["revision"];
  store(clean);
  write_text(file(kPath), kContent);
  // A new key and destination keep this move apart from the snapshot the copy left under kKey.
  ASSERT_TRUE(begin("move", "archive/m.md", kOtherKey).ok());
  // Linking first and removing second is the order that never leaves the bytes without a name. The
  // test stops right after the removal, with the archive as the page's one remaining name.
  fs::create_hard_link(file(kPath), archive(kOtherKey));
  fs::remove(file(kPath));
  auto moved = sync();
  ASSERT_TRUE(moved.ok()) << moved.error().display_text();
  EXPECT_EQ(moved->status, "clean");
  EXPECT_EQ(read_text(file("archive/m.md")), kContent);
  EXPECT_EQ(stored()->status, "moved");
  EXPECT_EQ(read_text(archive(kOtherKey)), kContent);
}

TEST_F(FileOperationTest, ADestinationThatAppearedMeanwhileIsNeverReplaced) {
  ASSERT_TRUE(begin("move").ok());
  // The path was free at the begin, so that check cannot help here. The finish has to notice the
  // page itself before it writes.
  write_text(file(kDestination), "# somebody else's page\n");
  auto refused = sync();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().display_text(),
            "other: A new local destination page was kept. The cloud result remains recoverable.");
  EXPECT_EQ(read_text(file(kDestination)), "# somebody else's page\n");
  EXPECT_EQ(read_text(file(kPath)), kContent);
  EXPECT_FALSE(stored(kDestination));
  const DocumentBundle after = *stored();
  EXPECT_EQ(after.status, "conflict");
  EXPECT_EQ(after.remote, after.lifecycle->receipt) << "the cloud result stays recoverable";
  // The source is not set aside when the destination cannot be written, so the page keeps its
  // original path.
  EXPECT_FALSE(fs::exists(archive()));
}

// The draft is stored between the begin and the sync, which has the same effect as an edit made
// while the request is out: the record's version has moved past the one the operation started
// from.
TEST_F(FileOperationTest, ADraftStagedWhileTheRequestRanIsKept) {
  ASSERT_TRUE(begin("move").ok());
  DocumentBundle drafted = *stored();
  drafted.version += 1;
  drafted.pending = PendingBundle{drafted.version, "# newer\n", Json::object(), kOtherKey};
  store(drafted);
  auto refused = sync();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().display_text(),
            "other: The cloud operation finished, and your newer local draft was kept for recovery.");
  const DocumentBundle after = *stored();
  EXPECT_EQ(after.status, "conflict");
  // The draft must come through unchanged. The finish may change the status and add the receipt,
  // but must not write back the record as it was at the begin.
  EXPECT_EQ(after.pending, drafted.pending);
  EXPECT_FALSE(after.lifecycle->receipt.is_null());
  EXPECT_EQ(read_text(file(kPath)), kContent);
  EXPECT_FALSE(fs::exists(file(kDestination)));
}

TEST_F(FileOperationTest, TheCloudPassFinishesAMoveLeftRecorded) {
  ASSERT_TRUE(begin("move").ok());
  // With no reply, the client cannot know whether the move took effect. The record therefore stays
  // "moving" with the error noted, and is not put in conflict.
  cloud_.documents().fail_next("POST", ".*/move", FakeFault{.close_without_reply = true});
  auto lost = sync();
  ASSERT_FALSE(lost.ok());
  EXPECT_EQ(stored()->status, "moving");
  EXPECT_EQ(stored()->error, lost.error().display_text());

  auto lines = sync_all(vault(), actor(), client());
  ASSERT_TRUE(lines.ok()) << lines.error().display_text();
  // The front of the list is read only when the check fails, which means the list has an entry.
  EXPECT_TRUE(lines->empty()) << lines->front();
  EXPECT_EQ(stored()->status, "moved");
  EXPECT_EQ(stored(kDestination)->status, "clean");
  EXPECT_EQ(read_text(file(kDestination)), kContent);
  const auto sent = operation_requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].body, sent[1].body) << "the identical request, under the same key";
}

// Passes an empty receipt each time, yet none of the three errors speaks of the receipt: the
// record, the operation and the account are all checked before it.
TEST_F(FileOperationTest, AFinishWithoutItsRecordOrOperationIsRefused) {
  auto no_record = finish_file_operation(vault(), actor(), "notes/none.md", Json::object());
  ASSERT_FALSE(no_record.ok());
  EXPECT_EQ(no_record.error().display_text(), "other: Missing protected source journal.");
  auto no_operation = finish_file_operation(vault(), actor(), kPath, Json::object());
  ASSERT_FALSE(no_operation.ok());
  EXPECT_EQ(no_operation.error().display_text(), "other: Missing protected file operation.");
  // With an operation now recorded, the foreign account is the one thing left to refuse before the
  // receipt.
  ASSERT_TRUE(begin("copy").ok());
  auto foreign = finish_file_operation(vault(), "user-2", kPath, Json::object());
  ASSERT_FALSE(foreign.ok());
  EXPECT_EQ(foreign.error().display_text(), "authentication failed: The linked document account changed.");
}

}  // namespace
}  // namespace noteloom::sync::document_bundles::file_operation_test
