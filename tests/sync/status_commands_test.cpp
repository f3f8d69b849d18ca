// Status, flush, adoption and recovery of rich pages: the four commands through the dispatcher on
// a linked vault's session over the fake cloud, and adopt_remote / recover_cloud called directly
// for their refusal matrices.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine_under_test.h"
#include "fake_cloud/document_service.h"
#include "fake_cloud/fake_cloud.h"
#include "journal_test_support.h"
#include "lib/sha256_hex.h"
#include "linked_journal_support.h"
#include "support/dispatch.h"
#include "support/file_text.h"
#include "support/temp_dir.h"
#include "sync/document_bundles/adoption.h"
#include "sync/document_bundles/cloud_recovery.h"
#include "sync/document_bundles/journal_store.h"

namespace noteloom::sync::document_bundles {
namespace {

namespace fs = std::filesystem;
using noteloom::sync::testing_support::FailingOps;
using noteloom::testing::FakeCloud;
using noteloom::testing::FakeDocument;
using noteloom::testing::FakeFault;
using noteloom::testing::FakePage;
using noteloom::testing::FakeRequest;
using noteloom::testing::read_text;
using noteloom::testing::TempDir;
using noteloom::testing::write_text;
using testing_support::raw_exec;

using linked_journal::kEmail;
constexpr const char* kPath = "notes/a.md";
// The two texts differ in a single word, so reading the page back tells which side it holds.
constexpr const char* kLocal = "# A\n\nlocal text\n";
constexpr const char* kCloud = "# A\n\ncloud text\n";
constexpr const char* kKey = "3f2a9c1e-7b4d-4e8f-a1b2-c3d4e5f60718";
constexpr const char* kOtherAccount = "someone-else";

// Fixture for a linked vault with one local page. The base class supplies the session, the fake
// cloud and the journal access; the helpers here fix the path to kPath and build a matching cloud
// document and journal record.
class StatusCommandsTest : public linked_journal::LinkedJournalTest {
 protected:
  void SetUp() override {
    LinkedJournalTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it must be checked
    // before its vault is used.
    if (HasFatalFailure()) return;
    fs::create_directories(vault() / "notes");
    write_text(page(), kLocal);
  }

  fs::path page() const { return vault() / kPath; }
  fs::path recovery() const { return vault() / ".noteloom/document-recovery"; }

  // A document of the account at kPath holding kCloud, as GET answers it.
  Json seed_document(std::optional<std::string> trashed_at = std::nullopt) {
    // The returned JSON also serves as the resolved document that tests pass straight to
    // adopt_remote and recover_cloud.
    return cloud_.documents().add(kEmail,
                                  FakeDocument{.path = kPath, .content = kCloud, .trashed_at = trashed_at});
  }

  // A record of the account for the seeded `document`, as a page enrolled at version 7 and then
  // edited locally would have it.
  DocumentBundle record_for(const Json& document, const std::string& status = "clean") const {
    DocumentBundle record;
    record.actor_id = actor_;
    record.owner_id = actor_;
    record.document_id = document["document"]["id"].get<std::string>();
    record.path = kPath;
    record.revision = Json{{"id", "rev-old"}, {"content", kLocal}};
    record.version = 7;
    // This is the hash of the page written in SetUp, so a record from here agrees with the disk
    // unless a test changes one of them.
    record.disk_hash = sha256_hex(std::string_view(kLocal));
    // The acknowledged ids and the completed lifecycle are filled in so that tests can tell
    // whether an operation drops them, as adoption does, or keeps them, as recovery does.
    record.acknowledged_revision_ids = {"rev-a", "rev-b"};
    record.completed_lifecycle = LifecycleCompletion{"restore", Json{{"k", 1}}, Json{{"r", 2}}};
    record.status = status;
    return record;
  }

  std::optional<DocumentBundle> stored() { return LinkedJournalTest::stored(kPath); }
  std::vector<fs::path> recovery_files() const {
    std::vector<fs::path> files;
    // With an error code, a missing folder gives an empty list instead of an exception.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(recovery(), ec)) files.push_back(entry.path());
    return files;
  }

  // Runs a command through the dispatcher. The vault path is set in any case, while actor and path
  // are defaults that a test can override, for example to pose as another account.
  CommandReply call(const std::string& name, Json args) {
    args["vaultPath"] = vault().string();
    if (!args.contains("expectedActor")) args["expectedActor"] = actor_;
    if (!args.contains("path")) args["path"] = kPath;
    return noteloom::testing::call_command(name, std::move(args), app_);
  }
  std::size_t document_requests() const { return LinkedJournalTest::document_requests().size(); }
};

// Answers a stored record whose actor is not the session's account. The message below it is for a
// request whose expected actor is not that account.
const std::string kForeignJournal =
    "authentication failed: This document journal belongs to another signed-in account.";
const std::string kChangedSession = "authentication failed: The active account or linked vault changed.";

TEST_F(StatusCommandsTest, StatusAnswersTheStoredRecordOrNullAndRefusesAnotherAccountsRecord) {
  auto none = call("document_bundle_status", {});
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_EQ(*none, Json(nullptr));

  // A conflict record shows that status reports records that are not clean as well.
  const DocumentBundle record = record_for(seed_document(), "conflict");
  store(record);
  auto own = call("document_bundle_status", {});
  ASSERT_TRUE(own.ok()) << own.error();
  EXPECT_EQ(*own, Json::parse(*record.compact()));

  DocumentBundle foreign = record;
  foreign.actor_id = kOtherAccount;
  store(foreign);
  auto refused = call("document_bundle_status", {});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), kForeignJournal);
  // The expected actor matches the foreign record here, but it is compared with the session, so
  // the request fails with the session error instead.
  auto other_session = call("document_bundle_status", {{"expectedActor", kOtherAccount}});
  ASSERT_FALSE(other_session.ok());
  EXPECT_EQ(other_session.error(), kChangedSession);
  // Status answers from the journal alone, without asking the cloud for the document.
  EXPECT_EQ(document_requests(), 0u);
  EXPECT_EQ(*stored(), foreign);
}

TEST_F(StatusCommandsTest, FlushPushesTheStagedSaveAndAnswersTheRecordAfterThePass) {
  // Page, cloud page, cloud document and record all start from the same text, so the staged save
  // is the only difference the flush has to push.
  write_text(page(), kCloud);
  cloud_.add_page(kEmail, FakePage{.path = kPath, .content = kCloud});
  const Json document = seed_document();
  DocumentBundle record = record_for(document);
  // The record is based on the cloud's current revision, so the push meets no newer one.
  record.revision = document["revision"];
  record.disk_hash = sha256_hex(std::string_view(kCloud));
  record.acknowledged_revision_ids.clear();
  store(record);
  auto staged = call("document_bundle_stage",
                     {{"content", kLocal}, {"metadata", {{"title", "A"}}}, {"idempotencyKey", kKey}});
  ASSERT_TRUE(staged.ok()) << staged.error();
  ASSERT_EQ((*staged)["status"], "pending");
  // Forgets the requests made so far, so that the PUT count below covers the flush alone.
  cloud_.clear_requests();

  auto flushed = call("document_bundle_flush", {});
  ASSERT_TRUE(flushed.ok()) << flushed.error();
  const DocumentBundle after = *stored();
  EXPECT_EQ(*flushed, Json::parse(*after.compact()));
  EXPECT_EQ(after.status, "clean");
  // The pushed text must arrive on both sides: in the record's revision and in the cloud document.
  EXPECT_EQ(after.revision["content"], kLocal);
  EXPECT_EQ(cloud_.documents().get(record.document_id)["revision"]["content"], kLocal);
  std::size_t puts = 0;
  for (const auto& request : cloud_.requests()) puts += request.method == "PUT" ? 1 : 0;
  EXPECT_EQ(puts, 1u);
}

TEST_F(StatusCommandsTest, AFlushWhosePassFailsAnswersThePassErrorAndStatusStillAnswers) {
  const DocumentBundle record = record_for(seed_document(), "pending");
  store(record);
  // The flush runs a sync pass, and failing its change listing makes the pass fail. The command
  // passes that error on, and the pending record stays exactly as it was.
  cloud_.fault("GET", "/vault/changes", FakeFault{.status = 503}, /*prefix=*/true);

  auto flushed = call("document_bundle_flush", {});
  ASSERT_FALSE(flushed.ok());
  EXPECT_TRUE(flushed.error().starts_with("api error: 503")) << flushed.error();
  auto status = call("document_bundle_status", {});
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(*status, Json::parse(*record.compact()));
  EXPECT_EQ(*stored(), record);
}

TEST_F(StatusCommandsTest, AdoptWithoutARecordEnrolsThePageAtVersionZeroAndOverwritesIt) {
  const Json document = seed_document();
  const std::string id = document["document"]["id"];
  // The expected hash is that of the page as the caller last read it. It has to match the disk
  // before the page may be overwritten.
  auto adopted = call("document_bundle_adopt",
                      {{"documentId", id}, {"expectedHash", sha256_hex(std::string_view(kLocal))}});
  ASSERT_TRUE(adopted.ok()) << adopted.error();
  const DocumentBundle record = *stored();
  EXPECT_EQ(*adopted, Json::parse(*record.compact()));
  // Without an earlier record the version starts at 0; adopting over an existing one raises its
  // version instead.
  EXPECT_EQ(record.version, 0);
  EXPECT_EQ(record.status, "clean");
  EXPECT_EQ(record.actor_id, actor_);
  EXPECT_EQ(record.owner_id, actor_);
  EXPECT_EQ(record.document_id, id);
  EXPECT_EQ(record.revision, document["revision"]);
  EXPECT_EQ(record.disk_hash, sha256_hex(std::string_view(kCloud)));
  EXPECT_EQ(read_text(page()), kCloud);
  // The single request is the command fetching the document itself, since the caller sends only
  // its id.
  EXPECT_EQ(document_requests(), 1u);
}

TEST_F(StatusCommandsTest, AdoptOnACleanRecordRaisesItsVersionAndDropsWhatItHeld) {
  const Json document = seed_document();
  DocumentBundle before = record_for(document);
  before.error = "an old failure";
  store(before);
  // Called directly with the resolved document, so no cloud request is involved.
  auto adopted = adopt_remote(vault(), actor_, kPath, sha256_hex(std::string_view(kLocal)), document);
  ASSERT_TRUE(adopted.ok()) << adopted.error().display_text();
  EXPECT_EQ(*stored(), *adopted);
  // The record stood at version 7, so adoption makes it 8. Counting on marks the change for anyone
  // still holding the old version.
  EXPECT_EQ(adopted->version, 8);
  EXPECT_TRUE(adopted->acknowledged_revision_ids.empty());
  EXPECT_FALSE(adopted->completed_lifecycle);
  EXPECT_FALSE(adopted->error);
  EXPECT_EQ(adopted->status, "clean");
  EXPECT_EQ(read_text(page()), kCloud);
}

TEST_F(StatusCommandsTest, AdoptRefusalsComeBeforeAnyWrite) {
  const Json document = seed_document();
  const std::string local_hash = sha256_hex(std::string_view(kLocal));
  const std::string kNewerDraft =
      "other: A newer local draft was kept; review before loading the saved revision.";
  const std::string kNotOurs =
      "authentication failed: The saved document does not belong to this linked vault.";
  const std::string kNeedsReview =
      "other: A local rich draft or Trash operation needs review before loading this revision.";
  // Applies one edit to a copy of the good document, so each refusal below has a single cause.
  const auto changed = [&](auto edit) {
    Json copy = document;
    edit(copy);
    return copy;
  };
  // Status stays "clean" here and in the Trash record below. They are refused for the unfinished
  // operation they carry, so checking the status alone would not be enough.
  DocumentBundle inflight = record_for(document);
  inflight.inflight = InflightBundle{8, Json{{"content", kLocal}}};
  DocumentBundle pending = record_for(document, "pending");
  pending.pending = PendingBundle{8, kLocal, Json::object(), kKey};
  DocumentBundle trashing = record_for(document);
  trashing.lifecycle = LifecycleOperation{"trash", Json::object(), 7, local_hash, "k", nullptr};
  DocumentBundle foreign = record_for(document);
  foreign.actor_id = kOtherAccount;

  struct Case {
    const char* name;
    std::optional<DocumentBundle> record;
    std::string hash;
    Json resolved;
    std::string error;
  };
  // An empty record means the page is not enrolled yet. Cases without a record fail on the page
  // hash or on the resolved document, and cases with one fail on what the record holds. A record
  // of another account gets the review message here, not the one that status gives.
  const std::vector<Case> cases = {
      {"page changed since it was read", std::nullopt, sha256_hex(std::string_view("# old\n")), document,
       kNewerDraft},
      {"another owner", std::nullopt, local_hash,
       changed([](Json& d) { d["document"]["ownerId"] = kOtherAccount; }), kNotOurs},
      {"another path", std::nullopt, local_hash,
       changed([](Json& d) { d["document"]["path"] = "notes/b.md"; }), kNotOurs},
      {"an editor's role", std::nullopt, local_hash, changed([](Json& d) { d["role"] = "editor"; }),
       kNotOurs},
      {"an id that is no UUID", std::nullopt, local_hash,
       changed([](Json& d) { d["document"]["id"] = "doc-1"; }), kNotOurs},
      {"pending", pending, local_hash, document, kNeedsReview},
      {"conflict", record_for(document, "conflict"), local_hash, document, kNeedsReview},
      {"trashed", record_for(document, "trashed"), local_hash, document, kNeedsReview},
      {"a save in flight", inflight, local_hash, document, kNeedsReview},
      {"a Trash under way", trashing, local_hash, document, kNeedsReview},
      {"another account's record", foreign, local_hash, document, kNeedsReview},
      {"no cloud text", std::nullopt, local_hash, changed([](Json& d) { d["revision"].erase("content"); }),
       "other: Missing saved document source."},
  };
  // Opens the journal once before the loop, so that the raw DELETE has a table to work on even
  // though no record has been stored.
  ASSERT_TRUE(db(vault()).ok());
  for (const auto& c : cases) {
    raw_exec(vault(), "DELETE FROM document_bundles");
    if (c.record) store(*c.record);
    auto adopted = adopt_remote(vault(), actor_, kPath, c.hash, c.resolved);
    ASSERT_FALSE(adopted.ok()) << c.name;
    EXPECT_EQ(adopted.error().display_text(), c.error) << c.name;
    // Compares optionals, so a case that began without a record must also end without one.
    EXPECT_EQ(stored(), c.record) << c.name;
    EXPECT_EQ(read_text(page()), kLocal) << c.name;
  }
  // With no page on disk there is nothing to compare the hash with, and the read failure comes
  // back as an I/O error.
  auto missing_page = adopt_remote(vault(), actor_, "notes/none.md", local_hash, document);
  ASSERT_FALSE(missing_page.ok());
  EXPECT_EQ(missing_page.error().kind(), SyncErrorKind::kIo);

  // An id that is not well formed is refused before any document request is sent, which the zero
  // count below confirms.
  auto invalid_id = call("document_bundle_adopt", {{"documentId", "../x"}, {"expectedHash", local_hash}});
  ASSERT_FALSE(invalid_id.ok());
  EXPECT_EQ(invalid_id.error(), "authentication failed: invalid document request");
  EXPECT_EQ(document_requests(), 0u);
}

TEST_F(StatusCommandsTest, RecoverKeepsTheLocalStateInOneFileAndReturnsToTheCloudRevision) {
  // Invalid UTF-8 in the page: the file holds U+FFFD in its place, the page's bytes are hashed as
  // they are.
  const std::string local = std::string(kLocal) + "\xff tail\n";
  write_text(page(), local);
  const Json document = seed_document();
  DocumentBundle before = record_for(document, "conflict");
  // Hashed over the raw bytes, including the invalid 0xff. Hashing the repaired text would not
  // match the page.
  before.disk_hash = sha256_hex(local);
  before.pending = PendingBundle{8, kLocal, Json{{"title", "A"}}, kKey};
  before.version = 8;
  before.error = "conflict: the cloud moved on";
  before.remote = Json{{"revision", {{"id", "rev-cloud"}}}};
  store(before);

  auto recovered =
      call("document_bundle_recover", {{"expectedVersion", 8}, {"expectedDiskHash", sha256_hex(local)}});
  ASSERT_TRUE(recovered.ok()) << recovered.error();
  const DocumentBundle after = *stored();
  EXPECT_EQ(*recovered, Json::parse(*after.compact()));
  // Built from the old record by changing only what recovery replaces. The acknowledged ids and
  // the completed lifecycle stay, unlike after adoption.
  DocumentBundle expected = before;
  // The version goes from 8 to 9, even though the pending save being dropped was itself at version
  // 8.
  expected.version = 9;
  expected.revision = document["revision"];
  expected.pending.reset();
  expected.error.reset();
  expected.remote = nullptr;
  expected.status = "clean";
  expected.disk_hash = sha256_hex(std::string_view(kCloud));
  EXPECT_EQ(after, expected);
  EXPECT_EQ(read_text(page()), kCloud);

  const auto files = recovery_files();
  ASSERT_EQ(files.size(), 1u);
  const std::string name = files[0].filename().string();
  EXPECT_TRUE(name.starts_with(before.document_id + "-")) << name;
  EXPECT_TRUE(name.ends_with(".json")) << name;
  // The file name is the document id, a dash, digits and ".json". The 6 takes off the dash and the
  // five characters of the extension: with a 36-character id and 13 digits the name has 55
  // characters, and 55 - 36 - 6 = 13.
  const std::string digits =
      name.substr(before.document_id.size() + 1, name.size() - before.document_id.size() - 6);
  EXPECT_FALSE(digits.empty());
  EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << name;
  const std::string text = read_text(files[0]);
  const Json kept = Json::parse(text);
  // The file keeps the record as it was before recovery, pending save and error included, together
  // with the page text. The invalid byte has become U+FFFD, which is EF BF BD in UTF-8.
  EXPECT_EQ(kept, (Json{{"bundle", before.embedded()},
                        {"localMarkdown", std::string(kLocal) + "\xef\xbf\xbd tail\n"}}));
  // The text is checked as well as the parsed value, which fixes the two-space indent, the key
  // order and the missing final newline.
  EXPECT_TRUE(text.starts_with("{\n  \"bundle\": {\n    \"acknowledgedRevisionIds\": [\n      \"rev-a\","))
      << text;
  EXPECT_NE(text.find("\"localMarkdown\": \"# A\\n\\nlocal text\\n\xef\xbf\xbd tail\\n\"\n}"),
            std::string::npos);
  EXPECT_FALSE(text.ends_with("\n"));
}

TEST_F(StatusCommandsTest, RecoverRefusalsWriteNoRecoveryFile) {
  const Json document = seed_document();
  const std::string local_hash = sha256_hex(std::string_view(kLocal));
  const std::string kChanged = "other: The local recovery source changed. Review both versions again.";
  const std::string kMoved = "other: The remote document moved or is unavailable. Keep the recovery bundle.";
  const auto changed = [&](auto edit) {
    Json copy = document;
    edit(copy);
    return copy;
  };
  // As in the adoption test, the status is "clean" and only the lifecycle operation blocks the
  // recovery.
  DocumentBundle trashing = record_for(document);
  trashing.lifecycle = LifecycleOperation{"trash", Json::object(), 7, local_hash, "k", nullptr};
  DocumentBundle foreign = record_for(document);
  foreign.actor_id = kOtherAccount;

  struct Case {
    const char* name;
    DocumentBundle record;
    std::int64_t version;
    std::string hash;
    Json resolved;
    std::string error;
  };
  // The caller has to name the exact version and page hash it reviewed; version 6 against a stored
  // 7 is refused. A document that is trashed, moved, replaced or owned by another account gets one
  // common message, and null content counts as missing text.
  const std::vector<Case> cases = {
      {"a version one below", record_for(document), 6, local_hash, document, kChanged},
      {"a page changed since it was hashed", record_for(document), 7, sha256_hex(std::string_view("# x")),
       document, kChanged},
      {"another account's record", foreign, 7, local_hash, document, kChanged},
      {"a Trash under way", trashing, 7, local_hash, document,
       "other: Finish or review the protected Trash operation before replacing this bundle."},
      {"in the cloud Trash", record_for(document), 7, local_hash,
       changed([](Json& d) { d["document"]["trashedAt"] = "2026-12-19T08:00:00Z"; }), kMoved},
      {"moved in the cloud", record_for(document), 7, local_hash,
       changed([](Json& d) { d["document"]["path"] = "notes/b.md"; }), kMoved},
      {"another document", record_for(document), 7, local_hash,
       changed([](Json& d) { d["document"]["id"] = "5d0c7f8e-1a2b-4c3d-9e4f-a5b6c7d8e9f0"; }), kMoved},
      {"another owner", record_for(document), 7, local_hash,
       changed([](Json& d) { d["document"]["ownerId"] = kOtherAccount; }), kMoved},
      {"no cloud text", record_for(document), 7, local_hash,
       changed([](Json& d) { d["revision"]["content"] = nullptr; }), "other: Missing cloud source."},
  };
  for (const auto& c : cases) {
    // Storing replaces the record of the previous case at the same path, so no DELETE is needed
    // between cases.
    store(c.record);
    auto recovered = recover_cloud(vault(), actor_, kPath, c.version, c.hash, c.resolved);
    ASSERT_FALSE(recovered.ok()) << c.name;
    EXPECT_EQ(recovered.error().display_text(), c.error) << c.name;
    EXPECT_EQ(*stored(), c.record) << c.name;
    EXPECT_EQ(read_text(page()), kLocal) << c.name;
  }
  // Not even the folder may exist, so these refusals come before anything is prepared on disk.
  EXPECT_FALSE(fs::exists(recovery()));

  raw_exec(vault(), "DELETE FROM document_bundles");
  // Without a record the command stops before fetching the document, as the request count below
  // shows.
  auto missing = call("document_bundle_recover", {{"expectedVersion", 7}, {"expectedDiskHash", local_hash}});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "other: Missing rich journal.");
  EXPECT_EQ(document_requests(), 0u);

  // The command reads the cloud copy itself: one in the cloud Trash is refused the same way.
  const Json trashed_document = cloud_.documents().add(
      kEmail, FakeDocument{.path = kPath, .content = kCloud, .trashed_at = "2026-12-19T08:00:00Z"});
  // The record names the trashed document, and version and hash both match, so the Trash state is
  // the only reason left to refuse.
  store(record_for(trashed_document));
  auto trashed = call("document_bundle_recover", {{"expectedVersion", 7}, {"expectedDiskHash", local_hash}});
  ASSERT_FALSE(trashed.ok());
  EXPECT_EQ(trashed.error(), kMoved);
  EXPECT_FALSE(fs::exists(recovery()));
}

TEST_F(StatusCommandsTest, TheRecoveryFileAndItsFolderAreDurableBeforeTheRecordChanges) {
  const Json document = seed_document();
  const DocumentBundle before = record_for(document);
  store(before);
  const std::string local_hash = sha256_hex(std::string_view(kLocal));

  // A folder flush that fails stops the recovery with the file written and nothing else changed.
  FailingOps ops;
  ops.failing = FailingOps::Call::kSyncFolder;
  // The injected operations let the file be written but fail when its folder is flushed. Going on
  // from there could change the record while the saved copy might still be lost in a crash.
  auto unflushed = recover_cloud(vault(), actor_, kPath, 7, local_hash, document, ops);
  ASSERT_FALSE(unflushed.ok());
  EXPECT_EQ(unflushed.error().kind(), SyncErrorKind::kIo);
  EXPECT_EQ(*stored(), before);
  EXPECT_EQ(read_text(page()), kLocal);
  EXPECT_EQ(recovery_files().size(), 1u);

  // A failed projection leaves the changed record with the old page's hash, and both files.
  ops.failing = FailingOps::Call::kRename;
  // Version 7 is still right, because the first attempt left the record alone.
  auto unprojected = recover_cloud(vault(), actor_, kPath, 7, local_hash, document, ops);
  ASSERT_FALSE(unprojected.ok());
  // The record is changed before the page is replaced, so a failed rename leaves it at version 8
  // with the cloud revision pending on disk.
  EXPECT_EQ(stored()->version, 8);
  EXPECT_EQ(stored()->status, "clean");
  // The hash still describes the old page, which is what is on disk. That lets the next attempt
  // pass the hash check with the same local hash.
  EXPECT_EQ(stored()->disk_hash, local_hash);
  EXPECT_EQ(read_text(page()), kLocal);
  // An attempt writes its own file and does not reuse the earlier one, so two attempts leave two
  // files.
  EXPECT_EQ(recovery_files().size(), 2u);

  // Recovering again from there finishes it and keeps every earlier file.
  auto finished = recover_cloud(vault(), actor_, kPath, 8, local_hash, document);
  ASSERT_TRUE(finished.ok()) << finished.error().display_text();
  // The retry names version 8, the one left by the failed attempt, and raises it to 9.
  EXPECT_EQ(finished->version, 9);
  EXPECT_EQ(read_text(page()), kCloud);
  EXPECT_EQ(recovery_files().size(), 3u);
}

TEST_F(StatusCommandsTest, ARecoveryFolderThatIsALinkIsRefusedWithNothingWritten) {
  const Json document = seed_document();
  const DocumentBundle before = record_for(document);
  store(before);
  TempDir outside{"status-outside"};
  // The link leads out of the vault. Following it would put the user's text into a folder that
  // does not belong to the vault.
  fs::create_directory_symlink(outside.path(), recovery());
  // Version, hash and document are all valid, so the link is the only cause of the refusal.
  auto recovered = recover_cloud(vault(), actor_, kPath, 7, sha256_hex(std::string_view(kLocal)), document);
  ASSERT_FALSE(recovered.ok());
  EXPECT_EQ(recovered.error().display_text(), "invalid path: document-recovery");
  // Looks at the link's target, since a file written through the link would turn up there.
  EXPECT_TRUE(fs::is_empty(outside.path()));
  EXPECT_EQ(*stored(), before);
  EXPECT_EQ(read_text(page()), kLocal);
}

}  // namespace
}  // namespace noteloom::sync::document_bundles
