// The import journal called directly (reserving a target, installing a confirmed import, matching
// receipts, the target rules), and the re-install command through the dispatcher on a linked
// vault's session against the fake cloud's documents.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_under_test.h"
#include "journal_test_support.h"
#include "lib/sha256_hex.h"
#include "linked_journal_support.h"
#include "support/file_text.h"
#include "sync/document_bundles/import_journal.h"
#include "sync/document_bundles/import_target.h"
#include "sync/document_bundles/write_guard.h"

namespace noteloom::sync::document_bundles::linked_journal {
namespace {

using noteloom::testing::FakeDocument;
using noteloom::testing::names_in;
using noteloom::testing::read_text;
using noteloom::testing::TempDir;
using noteloom::testing::write_text;
using testing_support::raw_count;
using FailingOps = sync::testing_support::FailingOps;

// Follows an import through the journal: reserve_import stores an intent that protects the path,
// install_import compares the cloud's answer with what was confirmed, writes record and page and
// replaces the intent with a receipt, and import_receipt_matches recognises that receipt later.
// The journal tests hand in the answer as JSON from confirmed(), so no server takes part, and they
// count rows in the two tables directly. The command tests begin with an install whose page could
// not be put in place, then repeat it through the dispatcher, which wants the receipt before it
// asks the cloud for the document.
constexpr const char* kActor = "user-1";
constexpr const char* kPath = "Imported/Report 2024.md";
constexpr const char* kDocument = "2b3c4d5e-6f70-4182-93a4-b5c6d7e8f901";
// Mixes upper and lower case: the same digits in lower case must not match a receipt.
constexpr const char* kRevision = "0123456789ABCDEF0123456789abcdef";
constexpr const char* kContent = "# Report\n\nconverted from the document\n";
const std::string kChanged =
    "other: The confirmed imported document changed. Its cloud version was kept; no local source was "
    "overwritten.";
const std::string kFingerprint = "other: The confirmed import fingerprint is invalid.";
const std::string kReservedElsewhere =
    "other: This path is reserved by a different import. The original pending import was retained.";
const std::string kOtherKey =
    "other: This import key belongs to a different file, path or review. Reselect the original file to "
    "resume.";
const std::string kNewerDraft =
    "other: A different protected document or newer draft occupies this path. Both cloud and local documents "
    "were "
    "kept.";

// A body that passes the fingerprint checks, for tests to change one member at a time. The hashes
// are 64 hex digits, with upper-case ones among them, and are stored in the case they came in.
Json request_body(const std::string& request_id = "import-request-01") {
  return Json{{"format", "docx"},      {"inputHash", std::string(64, 'A')},
              {"path", kPath},         {"requestId", request_id},
              {"sourceGeneration", 3}, {"sourceHash", std::string(32, 'a') + std::string(32, 'F')}};
}

// An answer install() accepts: both parts name the same document and revision, and the document is
// not trashed. The hash is computed from the given content, so other content stays consistent with
// it and can be refused only for a different reason, such as its size.
Json confirmed(const std::string& content = kContent) {
  return Json{{"document",
               {{"id", kDocument},
                {"ownerId", kActor},
                {"path", kPath},
                {"revisionId", kRevision},
                {"trashedAt", nullptr}}},
              {"revision",
               {{"id", kRevision},
                {"documentId", kDocument},
                {"content", content},
                {"contentHash", sha256_hex(content)},
                {"metadata", {{"title", "Report"}}}}},
              {"role", "owner"}};
}

class ImportJournalTest : public ::testing::Test {
 protected:
  const fs::path& vault() const { return vault_.path(); }
  fs::path page() const { return vault() / kPath; }

  // Account, path, document and revision are fixed here as what was confirmed, so a changed answer
  // disagrees with them.
  SyncResult<DocumentBundle> install(const Json& answer = confirmed()) {
    return install_import(vault(), kActor, kPath, kDocument, kRevision, answer);
  }
  // Counts rows of every account and path; each test has a vault of its own, so they are the
  // test's own rows.
  long long intents() { return raw_count(vault(), "SELECT count(*) FROM document_import_intents"); }
  long long receipts() { return raw_count(vault(), "SELECT count(*) FROM document_import_receipts"); }
  std::optional<DocumentBundle> stored() { return testing_support::stored_record(vault(), kPath); }
  void store(const DocumentBundle& record) { testing_support::store_record(vault(), record); }
  std::vector<std::string> recovery_files() const {
    return names_in(vault() / ".noteloom/document-recovery");
  }

  TempDir vault_{"import-journal"};
};

// Tests whether there is a value, not what the value is: a successful call that answered false
// also gives an empty string.
std::string error_of(const SyncResult<bool>& result) { return result ? "" : result.error().display_text(); }

// True means that the import is reserved and still to be completed. The repeat finds its own
// intent and answers true again without adding a row.
TEST_F(ImportJournalTest, ReservingTheSameImportTwiceKeepsOneIntent) {
  auto first = reserve_import(vault(), kActor, request_body());
  ASSERT_TRUE(first.ok()) << error_of(first);
  EXPECT_TRUE(*first);
  auto second = reserve_import(vault(), kActor, request_body());
  ASSERT_TRUE(second.ok()) << error_of(second);
  EXPECT_TRUE(*second);
  EXPECT_EQ(intents(), 1);
  // The path is protected while the cloud converts, for every account.
  EXPECT_TRUE(*is_protected(vault(), kPath));
  // The folder above the reserved page is protected too, since moving or removing it would take
  // the path away.
  EXPECT_TRUE(*is_protected(vault(), "Imported"));
}

// The first case has the right account with another request id, the second the right request id
// with another account. Both must agree before a reservation counts as one's own.
TEST_F(ImportJournalTest, AnotherImportOrAccountIsRefusedAtAReservedPath) {
  ASSERT_TRUE(*reserve_import(vault(), kActor, request_body()));
  const struct {
    const char* actor;
    Json body;
  } cases[] = {{kActor, request_body("import-request-02")}, {"user-2", request_body()}};
  for (const auto& c : cases) {
    auto refused = reserve_import(vault(), c.actor, c.body);
    ASSERT_FALSE(refused.ok()) << c.actor;
    EXPECT_EQ(refused.error().display_text(), kReservedElsewhere);
  }
  EXPECT_EQ(intents(), 1);
}

TEST_F(ImportJournalTest, AnInstalledImportIsRecognisedAndItsKeyRefusesAnotherFingerprint) {
  ASSERT_TRUE(*reserve_import(vault(), kActor, request_body()));
  ASSERT_TRUE(install().ok());
  auto again = reserve_import(vault(), kActor, request_body());
  ASSERT_TRUE(again.ok()) << error_of(again);
  // False means that the import is already installed: the receipt answers now, and there is
  // nothing left to convert.
  EXPECT_FALSE(*again);
  // Each entry differs from the reserved body in one member. The request id stays the same, so
  // every one of them reaches the existing receipt and is refused there, even the one naming a
  // path that is still free.
  const struct {
    const char* member;
    Json value;
  } changes[] = {{"sourceHash", std::string(64, 'b')},
                 {"inputHash", std::string(64, 'a')},  // the case of its digits is part of it
                 {"sourceGeneration", 4},
                 {"format", "odt"},
                 {"path", "Imported/Other.md"}};
  for (const auto& change : changes) {
    Json body = request_body();
    body[change.member] = change.value;
    auto refused = reserve_import(vault(), kActor, body);
    ASSERT_FALSE(refused.ok()) << change.member;
    EXPECT_EQ(refused.error().display_text(), kOtherKey) << change.member;
  }
  // The refusals left no new intent behind, not even for the free path.
  EXPECT_EQ(intents(), 0);
  EXPECT_EQ(receipts(), 1);
}

// Besides the refusals, the table marks the edges of what is accepted. The number
// 18446744073709551615 is the largest unsigned 64-bit value and passes, while 3.0 fails for being
// a floating-point number although it equals 3. The request id "abc-_123" has 8 characters and
// passes; "abc-_12" has 7 and fails, as do 81 characters or a space.
TEST_F(ImportJournalTest, TheFingerprintIsCheckedBeforeAnythingIsReserved) {
  const struct {
    const char* member;
    Json value;
    bool accepted;
  } cases[] = {
      {"sourceGeneration", 3, true},
      {"sourceGeneration", Json::parse("18446744073709551615"), true},
      {"sourceGeneration", 3.0, false},
      {"sourceGeneration", -1, false},
      {"sourceGeneration", "3", false},
      {"requestId", "abc-_123", true},
      {"requestId", "abc-_12", false},
      {"requestId", std::string(81, 'r'), false},
      {"requestId", "import request", false},
      {"format", "DOCX", false},
      {"format", "pdf", false},
      {"sourceHash", std::string(63, 'a'), false},
      {"inputHash", std::string(63, 'a') + "g", false},
  };
  for (const auto& c : cases) {
    // A new vault for each case, because an accepted case leaves a reservation at the same path
    // that would refuse the next accepted one with another request id.
    TempDir fresh("import-fingerprint");
    Json body = request_body();
    body[c.member] = c.value;
    auto reserved = reserve_import(fresh.path(), kActor, body);
    if (c.accepted) {
      EXPECT_TRUE(reserved.ok() && *reserved)
          << c.member << " " << c.value.dump() << " " << error_of(reserved);
    } else {
      ASSERT_FALSE(reserved.ok()) << c.member << " " << c.value.dump();
      EXPECT_EQ(reserved.error().display_text(), kFingerprint) << c.member << " " << c.value.dump();
      // Checked in the case's own vault: a bad fingerprint stops the call before a row is written.
      EXPECT_EQ(raw_count(fresh.path(), "SELECT count(*) FROM document_import_intents"), 0);
    }
  }
  // A member that is absent gives the same error as one with a bad value.
  Json without = request_body();
  without.erase("sourceHash");
  EXPECT_EQ(error_of(reserve_import(vault(), kActor, without)), kFingerprint);
}

TEST_F(ImportJournalTest, TheTargetRulesRefuseEveryUnsafePath) {
  // The folder, link and plain file set up here serve the last two table rows, whose names are
  // fine as text and fail only because of what is on disk.
  fs::create_directories(vault() / "real");
  fs::create_symlink(vault() / "real", vault() / "linked");
  write_text(vault() / "file", "x");
  // The limit is 1000 bytes with the ending: 997 letters and ".md" make 1000 and pass, 998 make
  // 1001 and fail. Two dots are refused even inside a name, as in "a..b.md", and "_assets" at any
  // depth. Some literals are split in two because a \x escape takes in every hex digit that
  // follows, and the b of "b.md" is one.
  const struct {
    std::string path;
    bool accepted;
  } cases[] = {
      {"Notes 2024/Quarter 3/Report 12.md", true},
      {"a.md", true},
      {"a.MD", false},
      {"/a.md", false},
      {"a//b.md", false},
      {"a/.hidden/b.md", false},
      {".md", false},
      {"a/.md", false},
      {"_assets/a.md", false},
      {"x/y/_assets/a.md", false},
      {"a/../b.md", false},
      {"a..b.md", false},
      {"a\\b.md", false},
      {"a:b.md", false},
      {"a#b.md", false},
      {"a?b.md", false},
      {"a\tb.md", false},
      {"a\x7f"
       "b.md",
       false},
      {"a\xc2\x85"
       "b.md",
       false},  // U+0085, a C1 control
      {"caf\xc3\xa9.md", true},
      {std::string(997, 'p') + ".md", true},
      {std::string(998, 'p') + ".md", false},
      {"linked/a.md", false},  // a folder that is a symbolic link
      {"file/a.md", false},    // a file where a folder should be
  };
  for (const auto& c : cases) {
    // Only checks the path; missing parent folders are no obstacle and are not created.
    auto target = import_path(vault(), c.path, FolderCreation::kLeaveMissing);
    if (c.accepted) {
      ASSERT_TRUE(target.ok()) << c.path << " " << target.error().display_text();
      EXPECT_EQ(*target, vault() / c.path);
    } else {
      ASSERT_FALSE(target.ok()) << c.path;
      EXPECT_EQ(target.error().display_text(), "invalid path: " + c.path);
    }
  }
  EXPECT_FALSE(fs::exists(vault() / "Notes 2024"));  // left missing when not asked to create
  // The folder is real but the page itself is a link, and its target is never created. A test for
  // existence that follows links would call this path free.
  fs::create_symlink(vault() / "real/x.md", vault() / "real/page.md");
  EXPECT_FALSE(import_path(vault(), "real/page.md", FolderCreation::kLeaveMissing).ok());
  // Creates the parent folders, not the page.
  ASSERT_TRUE(import_path(vault(), "Notes 2024/Quarter 3/Report 12.md", FolderCreation::kCreate).ok());
  EXPECT_TRUE(fs::is_directory(vault() / "Notes 2024/Quarter 3"));
}

TEST_F(ImportJournalTest, AnOccupiedOrProtectedTargetIsNotReserved) {
  // First obstacle: a file on disk that the journal knows nothing about.
  fs::create_directories(page().parent_path());
  write_text(page(), "already here");
  EXPECT_EQ(
      error_of(reserve_import(vault(), kActor, request_body())),
      "other: A local page, draft or protected operation occupies the import path. It was not overwritten.");
  fs::remove(page());
  // Second obstacle: the file is gone, but a stored record still claims the path, and it counts
  // although it belongs to another account.
  store(testing_support::bundle(kPath, "someone-else"));
  EXPECT_EQ(
      error_of(reserve_import(vault(), kActor, request_body())),
      "other: A local page, draft or protected operation occupies the import path. It was not overwritten.");
  // Neither refusal may leave an intent, which would protect the path for an import that never
  // started.
  EXPECT_EQ(intents(), 0);
}

// The normal course of an import. Record, page and receipt must all be there at the end, and the
// intent gone, as it would otherwise keep the path reserved.
TEST_F(ImportJournalTest, AnInstallWritesTheRecordThePageAndTheReceipt) {
  ASSERT_TRUE(*reserve_import(vault(), kActor, request_body()));
  auto record = install();
  ASSERT_TRUE(record.ok()) << record.error().display_text();
  EXPECT_EQ(record->status, "clean");
  EXPECT_EQ(record->version, 0);
  EXPECT_EQ(record->owner_id, kActor);
  EXPECT_EQ(record->acknowledged_revision_ids, std::vector<std::string>{kRevision});
  // The hash of the page's bytes is kept in the record, which lets a later check tell whether the
  // page was edited.
  EXPECT_EQ(record->disk_hash, sha256_hex(std::string_view(kContent)));
  // The revision is stored whole, as the cloud sent it, metadata included.
  EXPECT_EQ(record->revision, confirmed()["revision"]);
  EXPECT_FALSE(record->error.has_value());
  EXPECT_EQ(*stored(), *record);
  EXPECT_EQ(read_text(page()), kContent);
  EXPECT_EQ(intents(), 0);
  // The payload is compared as exact text, so this fixes the order of its members, the lack of
  // spaces and the case of the hash digits. A count of 0 would mean that some part of the stored
  // form changed, which receipts already written would not follow.
  EXPECT_EQ(
      raw_count(vault(),
                "SELECT count(*) FROM document_import_receipts WHERE actor='user-1' AND "
                "request_id='import-request-01' AND path='Imported/Report 2024.md' AND payload='"
                "{\"documentId\":\"2b3c4d5e-6f70-4182-93a4-b5c6d7e8f901\",\"intent\":{\"format\":\"docx\","
                "\"inputHash\":\"" +
                    std::string(64, 'A') +
                    "\",\"path\":\"Imported/Report 2024.md\","
                    "\"requestId\":\"import-request-01\",\"sourceGeneration\":3,\"sourceHash\":\"" +
                    std::string(32, 'a') + std::string(32, 'F') +
                    "\"},\"revisionId\":\"0123456789ABCDEF0123456789abcdef\"}'"),
      1);
  // A clean install has nothing to rescue, so no recovery file appears.
  EXPECT_TRUE(recovery_files().empty());
  EXPECT_TRUE(*import_receipt_matches(vault(), kActor, kPath, kDocument, kRevision));
}

TEST_F(ImportJournalTest, InstallingTwiceFindsItsOwnRecordAndWritesNoSecondReceipt) {
  ASSERT_TRUE(*reserve_import(vault(), kActor, request_body()));
  ASSERT_TRUE(install().ok());
  // The time is compared after the second install to show that the page was not written again,
  // which equal content alone would not prove.
  const auto written = fs::last_write_time(page());
  // The intent is gone by now, so the second install has to recognise its own record and receipt.
  auto again = install();
  ASSERT_TRUE(again.ok()) << again.error().display_text();
  EXPECT_EQ(again->status, "clean");
  EXPECT_EQ(read_text(page()), kContent);
  EXPECT_EQ(fs::last_write_time(page()), written);
  EXPECT_EQ(receipts(), 1);
  EXPECT_TRUE(recovery_files().empty());
}

TEST_F(ImportJournalTest, AnAnswerThatIsNotTheConfirmedDocumentWritesNothing) {
  ASSERT_TRUE(*reserve_import(vault(), kActor, request_body()));
  // Applies one edit to an otherwise good answer, so that each refusal has a single cause.
  const auto changed = [](auto&& edit) {
    Json answer = confirmed();
    edit(answer);
    return answer;
  };
  // The hash of the second case has the right digits in upper case and is still refused. The
  // content case is one byte over its limit. The metadata case is a string of 200,000 letters,
  // which becomes 200,002 bytes of JSON with its quotes.
  const struct {
    const char* name;
    Json answer;
  } cases[] = {
      {"trashed", changed([](Json& a) { a["document"]["trashedAt"] = "2026-12-18T08:00:00Z"; })},
      {"upper-case hash", changed([](Json& a) {
         std::string hash = a["revision"]["contentHash"];
         // The cast to unsigned char is needed because toupper is undefined for negative values,
         // which a plain char can have.
         for (char& c : hash) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         a["revision"]["contentHash"] = hash;
       })},
      {"another owner", changed([](Json& a) { a["document"]["ownerId"] = "user-2"; })},
      {"another path", changed([](Json& a) { a["document"]["path"] = "Imported/Other.md"; })},
      {"a newer revision",
       changed([](Json& a) { a["document"]["revisionId"] = "ffffffffffffffffffffffffffffffff"; })},
      {"another document's revision", changed([](Json& a) { a["revision"]["documentId"] = "x"; })},
      {"content over 1,000,000 bytes", confirmed(std::string(1'000'001, 'x'))},
      {"metadata over 200,000 bytes",
       changed([](Json& a) { a["revision"]["metadata"] = std::string(200'000, 'm'); })},
  };
  for (const auto& c : cases) {
    auto refused = install(c.answer);
    ASSERT_FALSE(refused.ok()) << c.name;
    EXPECT_EQ(refused.error().display_text(), kChanged) << c.name;
  }
  // Here the answer is good and the argument is not: a document id that is no UUID gets the same
  // refusal.
  EXPECT_EQ(
      install_import(vault(), kActor, kPath, "not-a-uuid", kRevision, confirmed()).error().display_text(),
      kChanged);
  // A revision without content has its own message, because nothing can be compared or written.
  EXPECT_EQ(install(changed([](Json& a) { a["revision"].erase("content"); })).error().display_text(),
            "other: The imported source is unavailable.");
  EXPECT_FALSE(stored().has_value());
  EXPECT_FALSE(fs::exists(page()));
  // The reservation outlives the refusals, so the path stays protected and a correct answer can
  // still be installed.
  EXPECT_EQ(intents(), 1);
  EXPECT_EQ(receipts(), 0);
}

// The page appears between reservation and install. The cloud's import is already complete, so the
// install succeeds as a conflict: the local file stays, and the receipt is written all the same.
TEST_F(ImportJournalTest, ALocalPageThatAppearedIsKeptWithARecoveryFileAndTheReceiptIsWritten) {
  ASSERT_TRUE(*reserve_import(vault(), kActor, request_body()));
  // The byte \xff is not valid UTF-8, which shows what happens to local text that JSON cannot
  // hold.
  const std::string local = "# Mine\n\nwritten meanwhile \xff\n";
  fs::create_directories(page().parent_path());
  write_text(page(), local);
  auto record = install();
  ASSERT_TRUE(record.ok()) << record.error().display_text();
  EXPECT_EQ(record->status, "conflict");
  EXPECT_EQ(record->error, "The cloud import completed, and a different local source was kept for recovery.");
  // Hashes the local bytes as they are on disk, not the imported content, since that is what the
  // page now holds.
  EXPECT_EQ(record->disk_hash, sha256_hex(local));
  EXPECT_EQ(read_text(page()), local);
  EXPECT_EQ(*stored(), *record);
  const auto files = recovery_files();
  ASSERT_EQ(files.size(), 1u);
  // The name starts with the document id, so a recovery file can be traced to its import.
  EXPECT_TRUE(files[0].starts_with("import-" + std::string(kDocument) + "-") && files[0].ends_with(".json"));
  const std::string saved = read_text(vault() / ".noteloom/document-recovery" / files[0]);
  // The recovery file is the record itself in indented form, and so holds both versions in one
  // place.
  EXPECT_EQ(saved, *record->indented());
  EXPECT_EQ(record->remote["imported"], confirmed());
  // The invalid byte becomes U+FFFD, written as EF BF BD, in the record. The page on disk keeps
  // its original byte, as checked above.
  EXPECT_EQ(record->remote["localMarkdown"], "# Mine\n\nwritten meanwhile \xef\xbf\xbd\n");
  EXPECT_EQ(intents(), 0);
  EXPECT_EQ(receipts(), 1);
}

TEST_F(ImportJournalTest, AProjectionThatFailsEndsInConflictAndStillWritesTheReceipt) {
  ASSERT_TRUE(*reserve_import(vault(), kActor, request_body()));
  FailingOps ops;
  // Makes the link call fail, the step that puts the finished page in its place.
  ops.failing = FailingOps::Call::kLink;
  auto record = install_import(vault(), kActor, kPath, kDocument, kRevision, confirmed(), ops);
  ASSERT_TRUE(record.ok()) << record.error().display_text();
  EXPECT_EQ(record->status, "conflict");
  // The system's error text is kept in the record, so the cause can still be seen after the call.
  EXPECT_EQ(record->error,
            "The cloud document is protected, but its local projection could not be installed: io error: "
            "Input/output error (os error 5)");
  EXPECT_FALSE(fs::exists(page()));
  // The receipt does not depend on the page. It is what allows the later install, after the intent
  // is gone.
  EXPECT_EQ(receipts(), 1);
  // The next install of the same import takes the record up again and writes the page.
  auto again = install();
  ASSERT_TRUE(again.ok()) << again.error().display_text();
  EXPECT_EQ(again->status, "clean");
  EXPECT_FALSE(again->error.has_value());
  EXPECT_EQ(read_text(page()), kContent);
}

TEST_F(ImportJournalTest, ARecordThatIsNotThisImportRefusesTheInstall) {
  // Starts from a clean record with this import's account, document and revision id and makes one
  // change, which alone has to cause the refusal.
  const auto record = [](auto&& edit) {
    DocumentBundle r = testing_support::bundle(kPath, kActor, "clean");
    r.document_id = kDocument;
    r.revision = Json{{"id", kRevision}};
    edit(r);
    return r;
  };
  // The first three cases hold work not yet finished, which an install would overwrite. The next
  // three belong to something else, and the last is a record whose page has moved away.
  const struct {
    const char* name;
    DocumentBundle stored;
  } cases[] = {
      {"a staged save", record([](DocumentBundle& r) {
         r.pending = PendingBundle{2, "draft", Json::object(), "k"};
       })},
      {"a save in flight", record([](DocumentBundle& r) {
         r.inflight = InflightBundle{2, Json::object()};
       })},
      {"an operation",
       record([](DocumentBundle& r) { r.lifecycle = LifecycleOperation{"trash", {}, 1, "", "k", nullptr}; })},
      {"another document",
       record([](DocumentBundle& r) { r.document_id = "3c4d5e6f-7081-4293-a4b5-c6d7e8f90a1b"; })},
      {"another account", record([](DocumentBundle& r) { r.actor_id = "user-2"; })},
      {"another revision", record([](DocumentBundle& r) {
         r.revision = Json{{"id", "rev-older"}};
       })},
      {"moved away", record([](DocumentBundle& r) { r.status = "moved"; })},
  };
  for (const auto& c : cases) {
    store(c.stored);
    auto refused = install();
    ASSERT_FALSE(refused.ok()) << c.name;
    EXPECT_EQ(refused.error().display_text(), kNewerDraft) << c.name;
    // The record must come through unchanged, staged or running work included.
    EXPECT_EQ(*stored(), c.stored) << c.name;
    EXPECT_FALSE(fs::exists(page())) << c.name;
  }
  EXPECT_EQ(receipts(), 0);
}

// Starts with the matching call; the three after it change one argument each: the letter case of
// the revision, the path and the account.
TEST_F(ImportJournalTest, AReceiptMatchesOnlyItsAccountPathDocumentAndRevision) {
  ASSERT_TRUE(*reserve_import(vault(), kActor, request_body()));
  ASSERT_TRUE(install().ok());
  EXPECT_TRUE(*import_receipt_matches(vault(), kActor, kPath, kDocument, kRevision));
  EXPECT_FALSE(
      *import_receipt_matches(vault(), kActor, kPath, kDocument, "0123456789abcdef0123456789abcdef"));
  EXPECT_FALSE(*import_receipt_matches(vault(), kActor, "Imported/Other.md", kDocument, kRevision));
  EXPECT_FALSE(*import_receipt_matches(vault(), "user-2", kPath, kDocument, kRevision));
}

// The re-install command, on a linked vault whose document lives at the fake cloud.
class InstallImportCommandTest : public LinkedJournalTest {
 protected:
  void SetUp() override {
    LinkedJournalTest::SetUp();
    // A fatal failure in the base SetUp returns from that function only. Without this check the
    // rest would run on a session that was never set up.
    if (HasFatalFailure()) return;
    const Json seeded =
        documents().add(kEmail, FakeDocument{.id = kDocument, .path = kPath, .content = kContent});
    // The fake cloud chooses the revision id, so the command tests use this one instead of
    // kRevision.
    revision_ = seeded["revision"]["id"].get<std::string>();
    Json body = request_body();
    // Reserved and installed for the linked account, because the command looks for the receipt
    // under that account.
    ASSERT_TRUE(*reserve_import(vault(), actor_, body));
    Json answer = seeded;
    // The first install's projection failed, as a full disk leaves it: the page is missing.
    FailingOps ops;
    // As in the journal tests, the failing link leaves a receipt and a conflict record but no
    // page.
    ops.failing = FailingOps::Call::kLink;
    auto first = install_import(vault(), actor_, kPath, kDocument, revision_, answer, ops);
    ASSERT_TRUE(first.ok()) << first.error().display_text();
    ASSERT_EQ(first->status, "conflict");
    // Forgets the traffic of the setup, so the requests seen later come from the command alone.
    cloud_.clear_requests();
  }
  // Arguments that match the receipt; tests change or remove one of them.
  Json args() const {
    return Json{{"vaultPath", vault().string()},
                {"expectedActor", actor_},
                {"path", kPath},
                {"documentId", kDocument},
                {"expectedRevision", revision_}};
  }
  std::string revision_;
};

TEST_F(InstallImportCommandTest, ReinstallsFromTheCloudCopy) {
  auto reply = call("document_bundle_install_import", args());
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ((*reply)["status"], "clean");
  // The reply is the stored record itself, so the caller sees the same state that a later read
  // would give.
  EXPECT_EQ(*reply, Json::parse(*stored(kPath)->compact()));
  EXPECT_EQ(read_text(vault() / kPath), kContent);
  // A single read of the document is enough; the command changes nothing in the cloud.
  EXPECT_EQ(document_requests(), std::vector<std::string>{"GET /documents/" + std::string(kDocument)});
}

TEST_F(InstallImportCommandTest, RefusesWithoutAMatchingReceiptBeforeAnyRequest) {
  Json other = args();
  // A well-formed revision id that the receipt does not name, so the refusal comes from the
  // receipt and not from the form of the id.
  other["expectedRevision"] = "0123456789abcdef0123456789abcdef";
  auto reply = call("document_bundle_install_import", other);
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(),
            "other: This document has no confirmed import receipt for the original account and path.");
  // No request went out: the receipt is checked locally first.
  EXPECT_TRUE(document_requests().empty());
  Json missing = args();
  missing.erase("expectedRevision");
  EXPECT_FALSE(call("document_bundle_install_import", missing).ok());
}

TEST_F(InstallImportCommandTest, ACloudCopyThatMovedOnIsRefusedAsChanged) {
  // Saving gives the document a newer current revision. The receipt still matches, so the command
  // gets as far as asking the cloud, and the answer then disagrees with the confirmed revision.
  documents().save(kDocument, "# Report\n\nedited in the cloud since\n");
  auto reply = call("document_bundle_install_import", args());
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), kChanged);
  EXPECT_FALSE(fs::exists(vault() / kPath));
  // The record is still the conflict left by SetUp; the refused command neither repaired it nor
  // removed it.
  EXPECT_EQ(stored(kPath)->status, "conflict");
}

}  // namespace
}  // namespace noteloom::sync::document_bundles::linked_journal
