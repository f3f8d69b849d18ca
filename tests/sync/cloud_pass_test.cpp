/*
 * Drives sync_all against a fake cloud, with a real journal and real pages in a temporary vault,
 * and checks what a pass sends, writes and reports. A test usually enrols a document, which leaves
 * cloud, page and journal record in agreement, then disturbs one of them, runs a pass and reloads
 * the record. Pending saves go out as a PUT, while clean records are compared through a GET. The
 * record carries state between passes, so several tests run two. Changes made during a request
 * rely on holding it in the fake while the pass runs on another thread. The last test calls
 * accept_receipt directly.
 */
#include "sync/document_bundles/cloud_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>

#include "fake_cloud/document_service.h"
#include "fake_cloud/fake_cloud.h"
#include "journal_test_support.h"
#include "lib/sha256_hex.h"
#include "support/file_text.h"
#include "support/temp_dir.h"
#include "sync/document_bundles/cloud_pass_save.h"
#include "sync/document_bundles/journal_store.h"
#include "sync/document_bundles/staging.h"

namespace noteloom::sync::document_bundles {
namespace {

namespace fs = std::filesystem;
using noteloom::testing::FakeCloud;
using noteloom::testing::FakeDocument;
using noteloom::testing::FakeFault;
using noteloom::testing::FakeRequest;
using noteloom::testing::FakeResponse;
using noteloom::testing::read_text;
using noteloom::testing::TempDir;
using noteloom::testing::write_text;
using testing_support::raw_exec;

constexpr const char* kEmail = "ada@example.test";
constexpr const char* kDocA = "0b8f6c1e-2f3a-4a5b-9c7d-0000000000a1";
constexpr const char* kDocB = "0b8f6c1e-2f3a-4a5b-9c7d-0000000000b2";
// The key staged by default; kKey2 is for a second save that has to be told apart from the first.
constexpr const char* kKey1 = "6f1c2a34-5b6d-4e7f-8a9b-0c1d2e3f4a51";
constexpr const char* kKey2 = "6f1c2a34-5b6d-4e7f-8a9b-0c1d2e3f4a52";

// Members are destroyed in reverse order, so the client goes before the cloud it talks to, and the
// vault directory is removed last.
class CloudPassTest : public ::testing::Test {
 protected:
  // The account must exist before a device token can be issued for it. The actor id it returns
  // marks records as belonging to this account.
  void SetUp() override {
    actor_ = cloud_.add_account({.email = kEmail, .password = "pw"});
    auto client = ApiClient::create(cloud_.base_url(), cloud_.issue_device_token(kEmail, "dev-1"));
    ASSERT_TRUE(client.ok());
    // ApiClient comes out of a result, so the fixture holds it in an optional that stays empty
    // until here.
    client_.emplace(std::move(*client));
  }

  // A document in the cloud and its clean record, with the page holding the revision's text.
  DocumentBundle enrol(const std::string& id, const std::string& path, const std::string& content) {
    // The revision is copied from the cloud's own answer and the hash is taken from the same text
    // as the page. A pass over an untouched record therefore finds nothing to save, project or
    // adopt.
    Json answer = cloud_.documents().add(kEmail, FakeDocument{.id = id, .path = path, .content = content});
    DocumentBundle record;
    record.actor_id = actor_;
    record.owner_id = actor_;
    record.document_id = id;
    record.path = path;
    record.revision = answer["revision"];
    record.disk_hash = sha256_hex(content);
    record.status = "clean";
    write_page(path, content);
    store(record);
    return record;
  }

  // Puts a staged save on the record as staging leaves it after its commit, page not yet written.
  DocumentBundle with_unprojected_save(DocumentBundle record, const std::string& content,
                                       const std::string& key = kKey1) {
    // The pending save carries the record's new version, while revision and disk_hash still
    // describe the old text. That mismatch is how a pass can tell that the page has yet to be
    // written.
    record.version += 1;
    record.pending = PendingBundle{record.version, content, Json{{"title", "A"}}, key};
    record.status = "pending";
    store(record);
    return record;
  }

  void write_page(const std::string& path, const std::string& content) {
    // Paths such as "notes/a.md" need their folder first.
    fs::create_directories((vault_ / path).parent_path());
    write_text(vault_ / path, content);
  }

  // The write lock is held from opening the connection until the record is persisted. Storing a
  // path again replaces its record, which the tests use to alter a state. A failed ASSERT_TRUE
  // here leaves this helper but not the calling test.
  void store(const DocumentBundle& record) {
    WriteLockGuard lock;
    auto connection = db(vault_.path());
    ASSERT_TRUE(connection.ok());
    ASSERT_TRUE(persist(*connection, record).ok());
  }

  DocumentBundle load(const std::string& path) {
    auto connection = db(vault_.path());
    EXPECT_TRUE(connection.ok());
    auto row = read_row(*connection, path);
    EXPECT_TRUE(row.ok() && row->has_value()) << path;
    // A missing row gives a default record, so the caller's comparisons fail in the ordinary way
    // instead of reading an empty optional.
    return row.ok() && row->has_value() ? **row : DocumentBundle{};
  }

  // For passes that are expected to finish. Trouble with a single record comes back as a line and
  // not as an error, so tests in which the whole pass fails, or which run it on another thread,
  // call sync_all themselves.
  std::vector<std::string> pass() {
    auto lines = sync_all(vault_.path(), actor_, *client_);
    EXPECT_TRUE(lines.ok()) << lines.error().display_text();
    return lines.ok() ? *lines : std::vector<std::string>{};
  }

  // Looks at the requests recorded since the last clear_requests(). A request without a body is
  // kept as a null value, so the size of the result also counts GETs.
  std::vector<Json> bodies_sent(const std::string& method, const std::string& id) {
    std::vector<Json> bodies;
    for (const FakeRequest& request : cloud_.requests()) {
      if (request.method == method && request.path == "/documents/" + id)
        bodies.push_back(request.body.empty() ? Json() : Json::parse(request.body));
    }
    return bodies;
  }

  TempDir vault_{"cloud-pass"};
  FakeCloud cloud_;
  std::string actor_;
  std::optional<ApiClient> client_;
};

using Lines = std::vector<std::string>;

// The journal file is created even though there is nothing to synchronise, and without any record
// no request is made.
TEST_F(CloudPassTest, AVaultWithoutAJournalGetsAnEmptyOneAndNoLines) {
  EXPECT_EQ(pass(), Lines{});
  EXPECT_TRUE(fs::exists(vault_ / ".noteloom/document-bundles.db"));
  EXPECT_TRUE(cloud_.requests().empty());
}

TEST_F(CloudPassTest, AnUnreadableRecordEndsThePass) {
  enrol(kDocA, "a.md", "# A\n");
  // Written as raw SQL because the payload "{}" is not a complete record, which store() could not
  // produce.
  raw_exec(vault_.path(), "INSERT INTO document_bundles(path,actor,payload) VALUES(?,?,?)",
           {"b.md", actor_, "{}"});
  auto lines = sync_all(vault_.path(), actor_, *client_);
  ASSERT_FALSE(lines.ok());
  EXPECT_EQ(lines.error().kind(), SyncErrorKind::kDecode);
  // The sound record a.md is not asked about either: one undecodable row stops the pass before its
  // first request.
  EXPECT_TRUE(cloud_.requests().empty());
}

// The pass must neither send such a record nor mark it. As nothing is written, the same line
// appears again on the second run.
TEST_F(CloudPassTest, AnotherAccountsRecordIsReportedOnEveryPassAndLeftAlone) {
  DocumentBundle record = enrol(kDocA, "a.md", "# A\n");
  record.actor_id = "someone-else";
  store(record);
  for (int run = 0; run < 2; ++run) {
    EXPECT_EQ(pass(), Lines{"a.md: rich journal belongs to a different account"});
  }
  EXPECT_EQ(load("a.md"), record);
  EXPECT_TRUE(cloud_.requests().empty());
}

TEST_F(CloudPassTest, RecordsHeldByAnotherStateAreSkippedOrReportedWithoutARequest) {
  // A staged save and a changed page on each, which a record taken up by the pass would act on.
  std::vector<DocumentBundle> records;
  // The digit completes the last group of the id, so each status gets a document of its own.
  int n = 0;
  for (const std::string status : {"moved", "trashed", "projecting", "conflict"}) {
    DocumentBundle record = with_unprojected_save(
        enrol("0b8f6c1e-2f3a-4a5b-9c7d-00000000000" + std::to_string(++n), status + ".md", "# T\n"),
        "# T2\n");
    record.status = status;
    store(record);
    // The text matches neither the old page nor the staged save. A pass that took the record up
    // would have to treat it as an outside edit and change the record.
    write_page(record.path, "# T, edited\n");
    records.push_back(record);
  }
  cloud_.clear_requests();
  // Of the four states only "conflict" is reported; the others are passed over in silence.
  EXPECT_EQ(pass(), Lines{"conflict.md: rich document needs recovery"});
  for (const DocumentBundle& record : records) EXPECT_EQ(load(record.path), record);
  EXPECT_TRUE(cloud_.requests().empty());
}

// The page is checked before anything is sent. If it is gone, or holds neither the known text nor
// the staged one, sending the save could bury a change made outside, so the record stops as a
// conflict.
TEST_F(CloudPassTest, AMissingOrEditedPageTurnsTheRecordIntoAConflictAndSendsNothing) {
  DocumentBundle deleted = with_unprojected_save(enrol(kDocA, "gone.md", "# A\n"), "# A2\n");
  DocumentBundle edited = with_unprojected_save(enrol(kDocB, "edited.md", "# B\n"), "# B2\n");
  fs::remove(vault_ / "gone.md");
  write_page("edited.md", "# B, edited elsewhere\n");

  // The lines follow the order in which the records were enrolled, not the order of their paths.
  EXPECT_EQ(pass(), (Lines{"gone.md: local source unavailable", "edited.md: external local edit"}));
  DocumentBundle gone = load("gone.md");
  EXPECT_EQ(gone.status, "conflict");
  EXPECT_EQ(gone.error,
            "Local rich source unavailable: io error: No such file or directory (os error 2). Its journal is "
            "retained.");
  // The staged save survives for recovery. There is no inflight entry, because the record stopped
  // before a send was prepared.
  EXPECT_EQ(gone.pending, deleted.pending);
  EXPECT_FALSE(gone.inflight);
  DocumentBundle changed = load("edited.md");
  EXPECT_EQ(changed.status, "conflict");
  EXPECT_EQ(changed.error, "External local edit detected; current disk and rich journal retained.");
  // The hash keeps describing the last known text and is not moved to the edited page, so the
  // difference stays visible.
  EXPECT_EQ(changed.disk_hash, edited.disk_hash);
  EXPECT_EQ(read_text(vault_ / "edited.md"), "# B, edited elsewhere\n");
  EXPECT_TRUE(cloud_.requests().empty());

  // The conflict was stored, so the next pass gives the general line in place of the particular
  // reason.
  EXPECT_EQ(pass(),
            (Lines{"gone.md: rich document needs recovery", "edited.md: rich document needs recovery"}));
}

// Follows one save all the way: the page is written, the PUT goes out, and the receipt turns the
// record clean.
TEST_F(CloudPassTest, AStagedSaveNotYetOnDiskIsProjectedThenSentAndAccepted) {
  DocumentBundle before = enrol(kDocA, "notes/a.md", "# A\n");
  // The metadata carries an outdated baseRevision inside "rich". The pass has to replace it with
  // the revision it really builds on and leave "x" alone.
  before.pending =
      PendingBundle{2, "# A, saved\n", Json{{"rich", {{"baseRevision", "stale"}, {"x", 1}}}}, kKey1};
  before.version = 2;
  before.status = "pending";
  store(before);

  EXPECT_EQ(pass(), Lines{});
  EXPECT_EQ(read_text(vault_ / "notes/a.md"), "# A, saved\n");
  // Taken from the record as it was before the pass, since that is the revision the save was based
  // on.
  const Json base = before.revision["id"];
  const std::vector<Json> sent = bodies_sent("PUT", kDocA);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (Json{{"baseRevision", base},
                           {"content", "# A, saved\n"},
                           {"idempotencyKey", kKey1},
                           {"metadata", {{"rich", {{"baseRevision", base}, {"x", 1}}}}}}));

  DocumentBundle after = load("notes/a.md");
  const Json cloud = cloud_.documents().get(kDocA);
  EXPECT_EQ(after.status, "clean");
  EXPECT_FALSE(after.pending);
  EXPECT_FALSE(after.inflight);
  EXPECT_FALSE(after.error);
  EXPECT_EQ(after.revision, cloud["revision"]);
  EXPECT_EQ(cloud["revision"]["content"], "# A, saved\n");
  // The id of the revision created by this save is remembered as one of our own.
  EXPECT_EQ(after.acknowledged_revision_ids,
            std::vector<std::string>{cloud["revision"]["id"].get<std::string>()});
  EXPECT_EQ(after.disk_hash, sha256_hex("# A, saved\n"));
  // Accepting a save does not count as a change of the record's version.
  EXPECT_EQ(after.version, 2);
}

// A definite refusal by the service cannot be cured by repeating, so the record becomes a conflict
// and the cloud's document is fetched beside it. A server error or a lost connection leaves open
// whether the save arrived, so the same body is kept to be sent again.
TEST_F(CloudPassTest, ARefusedSaveBecomesAConflictWhileAPassingFailureKeepsTheSaveForAnIdenticalResend) {
  struct Case {
    std::string name;
    FakeFault fault;
    bool refused;
  };
  const Case cases[] = {
      {"403", FakeFault{.status = 403}, true},
      {"404", FakeFault{.status = 404}, true},
      {"409", FakeFault{.status = 409, .body = R"({"error":"stale","code":"CONFLICT"})"}, true},
      {"500", FakeFault{.status = 500}, false},
      {"dropped", FakeFault{.close_without_reply = true}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case enrols the same document id afresh, and the counts below cover this case's
    // requests only.
    cloud_.documents().reset();
    cloud_.clear_requests();
    const std::string path = c.name + ".md";
    DocumentBundle record = with_unprojected_save(enrol(kDocA, path, "# A\n"), "# A, saved\n");
    cloud_.documents().fail_next("PUT", ".*", c.fault);

    Lines lines = pass();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind(path + ": ", 0), 0u) << lines[0];
    DocumentBundle after = load(path);
    ASSERT_TRUE(after.error);
    // What the pass reports is the stored error with the path in front.
    EXPECT_EQ(lines[0], path + ": " + *after.error);
    EXPECT_EQ(after.pending, record.pending);
    // Kept in both outcomes: it records the send that was attempted, on which the resend is based.
    ASSERT_TRUE(after.inflight);
    if (c.refused) {
      EXPECT_EQ(after.status, "conflict");
      EXPECT_EQ(after.remote, cloud_.documents().get(kDocA));
      // One read after the refusal, which supplied the remote copy checked above.
      EXPECT_EQ(bodies_sent("GET", kDocA).size(), 1u);
    } else {
      EXPECT_EQ(after.status, "pending");
      EXPECT_TRUE(after.remote.is_null());
      // The fault applied to a single request, so this pass gets through.
      EXPECT_EQ(pass(), Lines{});
      const std::vector<Json> sent = bodies_sent("PUT", kDocA);
      ASSERT_EQ(sent.size(), 2u);
      // The bodies must be equal down to the idempotency key, so that the service can recognise
      // the second as a repeat if the first did arrive.
      EXPECT_EQ(sent[0], sent[1]);
      EXPECT_EQ(load(path).status, "clean");
      EXPECT_EQ(cloud_.documents().get(kDocA)["revision"]["content"], "# A, saved\n");
    }
    // Park the record so that the next case's record is the only one sent.
    DocumentBundle parked = load(path);
    parked.status = "moved";
    store(parked);
  }
}

TEST_F(CloudPassTest, ASaveTooLargeForTheDocumentsClientIsNeverSentAndReportedOnEveryPass) {
  // One byte more than 2 MiB: 2 * 1024 * 1024 + 1 = 2097153.
  DocumentBundle record = with_unprojected_save(enrol(kDocA, "a.md", "# A\n"), std::string(2'097'153, 'x'));
  const std::string line = "a.md: " + SyncError::auth("invalid document request").display_text();
  // The record stays pending, so each pass tries again and reports the same line.
  for (int run = 0; run < 2; ++run) {
    EXPECT_EQ(pass(), Lines{line});
    DocumentBundle after = load("a.md");
    EXPECT_EQ(after.status, "pending");
    EXPECT_EQ(after.error, SyncError::auth("invalid document request").display_text());
    EXPECT_EQ(after.pending, record.pending);
    // Set although no PUT went out: the attempt is noted in the journal before the client gets to
    // refuse the request.
    EXPECT_TRUE(after.inflight);
  }
  EXPECT_TRUE(bodies_sent("PUT", kDocA).empty());
}

// A conflict is answered by reading the cloud's current document into remote. If that read fails
// as well, the earlier snapshot must not be wiped.
TEST_F(CloudPassTest, AConflictingSaveKeepsTheCloudsDocumentOrThePreviousSnapshotWhenTheReadFailsToo) {
  for (const bool read_fails : {false, true}) {
    SCOPED_TRACE(read_fails ? "read fails" : "read works");
    cloud_.documents().reset();
    const std::string path = read_fails ? "b.md" : "a.md";
    DocumentBundle record = with_unprojected_save(enrol(kDocA, path, "# A\n"), "# A, mine\n");
    // Something recognisable to find again when the read fails.
    record.remote = Json{{"kept", "from before"}};
    store(record);
    // Saved elsewhere meanwhile: the base revision is no longer the current one.
    const Json theirs = cloud_.documents().save(kDocA, "# A, theirs\n");
    if (read_fails) cloud_.documents().fail_next("GET", ".*", FakeFault{.status = 500});

    Lines lines = pass();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind(path + ": conflict on ", 0), 0u) << lines[0];
    DocumentBundle after = load(path);
    EXPECT_EQ(after.status, "conflict");
    EXPECT_EQ(after.remote, read_fails ? record.remote : theirs);
    EXPECT_EQ(after.pending, record.pending);
    // The staged text was written to the page before the PUT, and the conflict does not take it
    // back.
    EXPECT_EQ(read_text(vault_ / path), "# A, mine\n");
    // Sets this record aside, so that the second round reports a single line.
    after.status = "moved";
    store(after);
  }
}

// The receipt for the first save must not clear the second one, which was staged while the first
// was still on its way.
TEST_F(CloudPassTest, ASaveStagedWhileThePutIsOutStaysPendingAndGoesNextOnTheAcceptedRevision) {
  with_unprojected_save(enrol(kDocA, "a.md", "# A\n"), "# A1\n");
  // Set up before the pass starts, so its PUT is sure to be caught.
  auto hold = cloud_.documents().hold_next("PUT", ".*");
  auto running = std::async(std::launch::async, [&] { return sync_all(vault_.path(), actor_, *client_); });
  // From here on the PUT of "# A1" has reached the service but has no answer, which is the moment
  // to stage the next save.
  ASSERT_TRUE(hold.wait_arrived());
  auto staged = stage(vault_.path(), actor_, "a.md", "# A2\n", Json::object(), kKey2);
  ASSERT_TRUE(staged.ok()) << staged.error().display_text();
  EXPECT_EQ(staged->status, "pending");
  hold.release();
  auto lines = running.get();
  ASSERT_TRUE(lines.ok()) << lines.error().display_text();
  EXPECT_EQ(*lines, Lines{});

  DocumentBundle after = load("a.md");
  const Json accepted = cloud_.documents().get(kDocA)["revision"];
  EXPECT_EQ(accepted["content"], "# A1\n");
  // The receipt belongs to the first save, whose version is lower than that of the pending one.
  // The revision moves forward and inflight is cleared, but the newer save stays.
  EXPECT_EQ(after.status, "pending");
  EXPECT_EQ(after.revision, accepted);
  EXPECT_FALSE(after.inflight);
  ASSERT_TRUE(after.pending);
  EXPECT_EQ(after.pending->content, "# A2\n");
  // The page already shows the later save while the cloud still has the earlier one.
  EXPECT_EQ(read_text(vault_ / "a.md"), "# A2\n");

  EXPECT_EQ(pass(), Lines{});
  const std::vector<Json> sent = bodies_sent("PUT", kDocA);
  ASSERT_EQ(sent.size(), 2u);
  // Were the second save still based on the original revision, the service would see it as a
  // conflict with our own first save.
  EXPECT_EQ(sent[1]["baseRevision"], accepted["id"]);
  EXPECT_EQ(sent[1]["idempotencyKey"], kKey2);
  DocumentBundle done = load("a.md");
  EXPECT_EQ(done.status, "clean");
  EXPECT_EQ(done.acknowledged_revision_ids.size(), 2u);
  EXPECT_EQ(cloud_.documents().get(kDocA)["revision"]["content"], "# A2\n");
}

// A 2xx reply alone does not prove that the save was taken as sent. Content, metadata, hash, path,
// owner, ids and trash state are each spoiled once, and every single mismatch must be enough to
// reject the receipt.
TEST_F(CloudPassTest, AReceiptThatDoesNotMatchWhatWasSentKeepsTheSaveForRecovery) {
  // One record per way of spoiling the receipt, each on a document of its own.
  struct Case {
    std::string id;
    std::function<void(Json&)> spoil;
  };
  const std::vector<Case> cases = {
      {"0b8f6c1e-2f3a-4a5b-9c7d-0000000000c1", [](Json& r) { r["revision"]["content"] = "# other\n"; }},
      {"0b8f6c1e-2f3a-4a5b-9c7d-0000000000c2",
       [](Json& r) {
         r["revision"]["metadata"] = Json{{"title", "B"}};
       }},
      {"0b8f6c1e-2f3a-4a5b-9c7d-0000000000c3",
       [](Json& r) { r["revision"]["contentHash"] = std::string(64, '0'); }},
      {"0b8f6c1e-2f3a-4a5b-9c7d-0000000000c4",
       [](Json& r) { r["document"]["trashedAt"] = "2026-12-18T09:00:00Z"; }},
      {"0b8f6c1e-2f3a-4a5b-9c7d-0000000000c5", [](Json& r) { r["document"]["path"] = "elsewhere.md"; }},
      {"0b8f6c1e-2f3a-4a5b-9c7d-0000000000c6", [](Json& r) { r["document"]["revisionId"] = "another"; }},
      {"0b8f6c1e-2f3a-4a5b-9c7d-0000000000c7", [](Json& r) { r["revision"].erase("documentId"); }},
      {"0b8f6c1e-2f3a-4a5b-9c7d-0000000000c8", [](Json& r) { r["document"]["ownerId"] = "someone-else"; }},
  };
  Lines expected;
  std::vector<DocumentBundle> records;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string path = "r" + std::to_string(i) + ".md";
    records.push_back(with_unprojected_save(enrol(cases[i].id, path, "# R\n"), "# R, saved\n"));
    expected.push_back(path + ": stale or mismatched document receipt");
    // The built-in handler runs first, so the save really takes effect in the cloud and only the
    // answer is altered. The handler holds its own copy of spoil.
    cloud_.on("PUT", "/documents/" + cases[i].id, [this, spoil = cases[i].spoil](const FakeRequest& request) {
      FakeResponse built_in = cloud_.stateful(request);
      Json receipt = Json::parse(built_in.body);
      spoil(receipt);
      return FakeResponse::json(receipt);
    });
  }

  // The line gives the short reason, while the record stores the longer explanation checked below.
  EXPECT_EQ(pass(), expected);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].id);
    DocumentBundle after = load(records[i].path);
    EXPECT_EQ(after.status, "conflict");
    EXPECT_EQ(
        after.error,
        "The saved receipt no longer matches the current document. Pending content and metadata were kept "
        "for recovery.");
    EXPECT_EQ(after.pending, records[i].pending);
    ASSERT_TRUE(after.inflight);
    // remote holds the revision that the cloud really created, read after the receipt had been
    // rejected.
    EXPECT_EQ(after.remote["revision"]["id"], cloud_.documents().get(cases[i].id)["revision"]["id"]);
    // The base revision does not move and no id is acknowledged, as nothing in the receipt was
    // accepted.
    EXPECT_EQ(after.revision, records[i].revision);
    EXPECT_TRUE(after.acknowledged_revision_ids.empty());
  }
}

// Clean records are checked with one GET each, and an unchanged revision must not cause a write.
TEST_F(CloudPassTest, TheSameCloudRevisionWritesNothingToTheJournal) {
  enrol(kDocA, "a.md", "# A\n");
  enrol(kDocB, "b.md", "# B\n");
  // The data version seen by a connection changes when another connection commits. Both readings
  // therefore have to come from this one, opened before the pass.
  auto watcher = db(vault_.path());
  ASSERT_TRUE(watcher.ok());
  auto before = watcher->data_version();
  ASSERT_TRUE(before.ok());

  EXPECT_EQ(pass(), Lines{});
  EXPECT_EQ(bodies_sent("GET", kDocA).size(), 1u);
  EXPECT_EQ(bodies_sent("GET", kDocB).size(), 1u);
  auto after = watcher->data_version();
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(*after, *before);
}

// A newer revision may replace the page only if the page is still the one the record knows. Since
// typing can happen while the GET is out, the page has to be checked again after the answer
// arrives.
TEST_F(CloudPassTest, ANewerCloudRevisionIsProjectedOrKeptAsAConflictWhenThePageChangedDuringTheRead) {
  DocumentBundle a = enrol(kDocA, "a.md", "# A\n");
  DocumentBundle b = enrol(kDocB, "b.md", "# B\n");
  const Json newer_a = cloud_.documents().save(kDocA, "# A, from the web\n");
  const Json newer_b = cloud_.documents().save(kDocB, "# B, from the web\n");
  // Matches document B alone, so a.md is handled without interference.
  auto hold = cloud_.documents().hold_next("GET", "/" + std::string(kDocB));
  auto running = std::async(std::launch::async, [&] { return sync_all(vault_.path(), actor_, *client_); });
  ASSERT_TRUE(hold.wait_arrived());
  // The pass has already asked for B at this point, so this edit falls between its request and the
  // answer.
  write_page("b.md", "# B, typed meanwhile\n");
  hold.release();
  auto lines = running.get();
  ASSERT_TRUE(lines.ok()) << lines.error().display_text();
  // b.md has just become a conflict, yet that is not reported until a later pass.
  EXPECT_EQ(*lines, Lines{});

  DocumentBundle adopted = load("a.md");
  EXPECT_EQ(adopted.status, "clean");
  EXPECT_EQ(adopted.revision, newer_a["revision"]);
  EXPECT_EQ(adopted.disk_hash, sha256_hex("# A, from the web\n"));
  EXPECT_EQ(read_text(vault_ / "a.md"), "# A, from the web\n");
  // The revision came from elsewhere and not from a save of this record, so it is not listed as
  // acknowledged.
  EXPECT_TRUE(adopted.acknowledged_revision_ids.empty());

  DocumentBundle kept = load("b.md");
  EXPECT_EQ(kept.status, "conflict");
  EXPECT_EQ(kept.remote, newer_b);
  // Revision and hash still describe the old text, and the cloud's newer document waits in remote;
  // no step of the adoption has been half done.
  EXPECT_EQ(kept.revision, b.revision);
  EXPECT_EQ(kept.disk_hash, b.disk_hash);
  EXPECT_FALSE(kept.error);
  EXPECT_EQ(read_text(vault_ / "b.md"), "# B, typed meanwhile\n");
}

TEST_F(CloudPassTest, ADocumentThatMovedOrWasTrashedIsKeptForReviewWithoutALineUntilTheNextPass) {
  DocumentBundle record = enrol(kDocA, "a.md", "# A\n");
  // Starts from the fake's real answer and sets the trash date alone, so the revision is the one
  // already known and the trash state by itself causes the conflict.
  cloud_.on("GET", "/documents/" + std::string(kDocA), [this](const FakeRequest& request) {
    Json reply = Json::parse(cloud_.stateful(request).body);
    reply["document"]["trashedAt"] = "2026-12-18T09:00:00Z";
    return FakeResponse::json(reply);
  });
  EXPECT_EQ(pass(), Lines{});
  DocumentBundle after = load("a.md");
  EXPECT_EQ(after.status, "conflict");
  EXPECT_EQ(after.error, "The remote document moved or was trashed. Local content is retained.");
  EXPECT_EQ(after.remote["document"]["trashedAt"], "2026-12-18T09:00:00Z");
  // The first pass stored the conflict silently; the second one finds it and reports it.
  EXPECT_EQ(pass(), Lines{"a.md: rich document needs recovery"});
}

TEST_F(CloudPassTest, AFailedReadOnlyRecordsItsError) {
  DocumentBundle record = enrol(kDocA, "a.md", "# A\n");
  cloud_.documents().fail_next("GET", ".*", FakeFault{.status = 500});
  // Built through SyncError so that the expected wording follows the client's own formatting.
  const std::string error = SyncError::api(500, "", "scripted failure").display_text();
  EXPECT_EQ(pass(), Lines{"a.md: " + error});
  // Comparing whole records shows that nothing but the error changed: the status is still clean,
  // so the next pass can read again.
  record.error = error;
  EXPECT_EQ(load("a.md"), record);
}

// A failure in one record must not keep the records after it from being handled.
TEST_F(CloudPassTest, ANewerRevisionWithoutTextBecomesAConflictAndLaterRecordsAreStillSent) {
  DocumentBundle first = enrol(kDocA, "a.md", "# A\n");
  with_unprojected_save(enrol(kDocB, "b.md", "# B\n"), "# B, saved\n");
  cloud_.on("GET", "/documents/" + std::string(kDocA), [this](const FakeRequest& request) {
    Json reply = Json::parse(cloud_.stateful(request).body);
    // A different id makes the revision count as newer, which sends the pass looking for the text
    // removed on the next line.
    reply["revision"]["id"] = "newer";
    reply["revision"].erase("content");
    return FakeResponse::json(reply);
  });

  EXPECT_EQ(pass(), Lines{"a.md: other: Missing remote document content."});
  DocumentBundle kept = load("a.md");
  EXPECT_EQ(kept.status, "conflict");
  EXPECT_EQ(kept.error, "other: Missing remote document content.");
  EXPECT_EQ(kept.remote["revision"]["id"], "newer");
  // Neither the revision nor the page moves, because there was no text to adopt.
  EXPECT_EQ(kept.revision, first.revision);
  EXPECT_EQ(read_text(vault_ / "a.md"), "# A\n");
  EXPECT_EQ(load("b.md").status, "clean");
  EXPECT_EQ(cloud_.documents().get(kDocB)["revision"]["content"], "# B, saved\n");

  EXPECT_EQ(pass(), Lines{"a.md: rich document needs recovery"});
}

// A crash can fall between writing a page and storing its hash. The page then differs from
// disk_hash, but it holds just the text the record wants, so it must not be mistaken for an
// outside edit.
TEST_F(CloudPassTest, APageHoldingTheWantedTextAfterACrashIsTakenAsProjected) {
  // The staged save's projection landed; its diskHash write did not.
  DocumentBundle staged = with_unprojected_save(enrol(kDocA, "a.md", "# A\n"), "# A, saved\n");
  write_page("a.md", "# A, saved\n");
  // An adopted revision's projection landed; its diskHash write did not.
  DocumentBundle adopted = enrol(kDocB, "b.md", "# B\n");
  // The record already names the newer revision while disk_hash is still that of "# B", which is
  // the state such a crash leaves behind.
  adopted.revision = cloud_.documents().save(kDocB, "# B, from the web\n")["revision"];
  store(adopted);
  write_page("b.md", "# B, from the web\n");

  EXPECT_EQ(pass(), Lines{});
  DocumentBundle a = load("a.md");
  EXPECT_EQ(a.status, "clean");
  // The missing hash has been filled in, and the save went on to the cloud as usual.
  EXPECT_EQ(a.disk_hash, sha256_hex("# A, saved\n"));
  EXPECT_EQ(cloud_.documents().get(kDocA)["revision"]["content"], "# A, saved\n");
  DocumentBundle b = load("b.md");
  EXPECT_EQ(b.status, "clean");
  EXPECT_EQ(b.disk_hash, sha256_hex("# B, from the web\n"));
  EXPECT_EQ(b.revision, adopted.revision);
  EXPECT_FALSE(b.error);
}

TEST(CloudPassSave, AcceptingASaveKeepsAtMostTheNewestAcknowledgedIds) {
  DocumentBundle record = testing_support::bundle("a.md");
  // Fills the list to 1024 entries, r0 to r1023.
  for (int i = 0; i < 1024; ++i) record.acknowledged_revision_ids.push_back("r" + std::to_string(i));
  // Carries the same version as the pending save below, so the receipt covers that save and both
  // entries are cleared.
  record.inflight = InflightBundle{2, Json::object()};
  record.pending = PendingBundle{2, "# T", Json::object(), kKey1};
  accept_receipt(record, 2, Json{{"revision", {{"id", "new"}}}});
  // The new id would make 1025 entries, so the oldest, r0, is dropped and r1 moves to the front.
  ASSERT_EQ(record.acknowledged_revision_ids.size(), 1024u);
  EXPECT_EQ(record.acknowledged_revision_ids.front(), "r1");
  EXPECT_EQ(record.acknowledged_revision_ids.back(), "new");
  EXPECT_EQ(record.status, "clean");
  EXPECT_FALSE(record.pending);
  EXPECT_FALSE(record.inflight);
}

}  // namespace
}  // namespace noteloom::sync::document_bundles
