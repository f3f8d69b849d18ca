/*
 * Checks when a page gets a record in the vault's document journal and when it is refused one.
 * Most tests send a command through the app's dispatcher to a session installed for a fake cloud
 * account, then compare the reply with the journal row, the file on disk and the requests the
 * cloud saw; the initialize tests call that function directly with a hand-made document. The
 * session slot is shared by the whole process, so the fixture empties it before and after each
 * test. Request logs are cleared just before a step whose traffic is counted.
 */
#include "sync/document_bundles/enrolment.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fake_cloud/document_service.h"
#include "fake_cloud/fake_cloud.h"
#include "journal_test_support.h"
#include "lib/sha256_hex.h"
#include "support/dispatch.h"
#include "support/fake_app.h"
#include "support/file_text.h"
#include "support/temp_dir.h"
#include "sync/credentials/credential_store.h"
#include "sync/document_bundles/journal_store.h"
#include "sync/session/session_slot.h"

namespace noteloom::sync::document_bundles {
namespace {

namespace fs = std::filesystem;
using noteloom::testing::FakeCloud;
using noteloom::testing::FakePage;
using noteloom::testing::FakeRequest;
using noteloom::testing::read_text;
using noteloom::testing::TempDir;
using noteloom::testing::write_text;
using testing_support::raw_count;
using testing_support::raw_exec;

constexpr const char* kEmail = "ada@example.test";
constexpr const char* kDocumentId = "5d0c7f8e-1a2b-4c3d-9e4f-a5b6c7d8e9f0";  // for initialize alone
// One key serves both the planted pending bundle and the stage command; the tests use separate
// vaults, so the two never meet.
constexpr const char* kKey = "3f2a9c1e-7b4d-4e8f-a1b2-c3d4e5f60718";

// A resolved document as the documents service answers resolve and GET.
Json resolved(const std::string& owner, const std::string& path, const std::string& content,
              const std::string& role = "owner", const std::string& id = kDocumentId) {
  // The hash is computed from the content given, so the reply agrees with itself and a case can
  // spoil one field without upsetting another.
  return Json{{"document", {{"id", id}, {"ownerId", owner}, {"path", path}, {"trashedAt", nullptr}}},
              {"role", role},
              {"revision",
               {{"id", "rev-1"},
                {"number", 1},
                {"content", content},
                {"metadata", Json::object()},
                {"contentHash", sha256_hex(content)}}}};
}

// A linked vault with a session over the fake cloud, for the account kEmail.
class EnrolmentTest : public ::testing::Test {
 protected:
  // The environment is redirected first, so that whatever reads these variables during setup lands
  // in the temporary data folder and not in the user's home. The connection is stored next, and
  // only then is the session built, because build_session receives neither token nor account.
  void SetUp() override {
    ::setenv("NOTELOOM_DATA_DIR", (data_ / "noteloom").c_str(), 1);
    ::setenv("HOME", data_.path().c_str(), 1);
    // Clears a session that an earlier test may have left in the slot. On the first test the slot
    // is empty, so the call has to cope with that too.
    take_session_and_stop();
    actor_ = cloud_.add_account({.email = kEmail, .password = "pw"});
    const std::string token = cloud_.issue_device_token(kEmail, "dev-1");
    ASSERT_TRUE(keychain::store_connection(token, {cloud_.base_url(), actor_, kEmail, "dev-1", "Desk"}).ok());
    auto session = build_session(vault_.path().string(), app_, LiveStart::kNotYet);
    ASSERT_TRUE(session.ok()) << session.error().display_text();
    install_session(*session);
  }
  // Runs before the fixture's members are destroyed, so the session stops while the cloud, the app
  // and both folders still exist.
  void TearDown() override { take_session_and_stop(); }

  // The page on this Mac and in the cloud; a linked page's cloud copy carries a document of its
  // own in the fake documents service, whose first revision holds the same text. Returns its id.
  std::string page(const std::string& path, const std::string& text, bool linked = true) {
    fs::create_directories((vault_ / path).parent_path());
    write_text(vault_ / path, text);
    FakePage cloud_page{.path = path, .content = text};
    // The prefix has 24 characters and the number is padded to 12, giving 36 plus the terminator.
    // The first page gets an id ending in 000000000001, which keeps the UUID shape that initialize
    // insists on.
    char id[40];
    std::snprintf(id, sizeof id, "5d0c7f8e-1a2b-4c3d-9e4f-%012d", ++documents_);
    if (linked) cloud_page.document_id = id;
    cloud_.add_page(kEmail, cloud_page);
    // An unlinked page returns an empty string, and its cloud copy is added without a document id.
    return linked ? id : "";
  }

  // Counts only the documents routes. Page reads are left out, so an empty result does not mean
  // that the cloud was not contacted.
  std::vector<FakeRequest> document_requests() const {
    std::vector<FakeRequest> out;
    for (auto& request : cloud_.requests()) {
      if (request.path.starts_with("/documents")) out.push_back(request);
    }
    return out;
  }

  // Writes the record straight into the journal, past the checks of the commands. That is how a
  // test plants rows that belong to another account or are in a state such as trashed.
  void store(const DocumentBundle& record) {
    auto connection = db(vault_.path());
    ASSERT_TRUE(connection.ok());
    ASSERT_TRUE(persist(*connection, record).ok());
  }

  // Reads the row from the database on each call, so it shows what was really saved. Nullopt means
  // that the path has no record. The checks are EXPECT because a function that returns a value
  // cannot use ASSERT.
  std::optional<DocumentBundle> stored(const std::string& path) {
    auto connection = db(vault_.path());
    EXPECT_TRUE(connection.ok());
    auto record = read_row(*connection, path);
    EXPECT_TRUE(record.ok());
    return record.ok() ? *record : std::nullopt;
  }

  // The arguments are taken by value, so adding the vault path does not alter the caller's object.
  // Empty braces arrive as a null value, which the first keyed assignment turns into an object.
  // Any vaultPath given by the caller is overwritten.
  CommandReply call(const std::string& name, Json args) {
    args["vaultPath"] = vault_.path().string();
    return noteloom::testing::call_command(name, std::move(args), app_);
  }

  FakeCloud cloud_;
  noteloom::testing::FakeApp app_;
  TempDir data_{"enrolment-data"};
  TempDir vault_{"enrolment-vault"};
  std::string actor_;
  int documents_ = 0;
};

// A probe asks whether a path is guarded. A record at or below the path, or an import intent,
// answers at once; otherwise only a name starting with "Restored " and its space makes the probe
// ask the cloud, which may enrol the page on the spot.
TEST_F(EnrolmentTest, ProbeMatrix) {
  // Guarded without asking the cloud: a record of any account and status, an import intent.
  DocumentBundle foreign = testing_support::bundle("notes/foreign.md", "someone-else", "trashed");
  store(foreign);
  // The intent is inserted by raw SQL and has no journal record beside it, so the intent alone
  // must guard the path.
  raw_exec(vault_.path(), "INSERT INTO document_import_intents(path,actor,payload) VALUES(?,?,?)",
           {"imports/reserved.md", "someone-else", "{}"});
  const std::string restored = page("Restored notes.md", "# Restored\n");
  page("Restored plain.md", "# Plain\n", /*linked=*/false);
  page("Restored.md", "# Word\n");
  page("Restoredx.md", "# Word\n");
  page("notes/unguarded.md", "# U\n");

  struct Case {
    const char* path;
    bool answer;
    // One request is the page read that finds no page or no linked document; two are that read and
    // the request for its document.
    std::size_t cloud_requests;  // page reads and document requests this probe made
  };
  // The order matters: the last two rows probe the same path, and the final one costs no request
  // only because the row before it saved a record. notes/unguarded.md has a linked cloud page, yet
  // stays unguarded because its name does not ask for a lookup.
  const Case cases[] = {
      {"notes/foreign.md", true, 0},     // a record of another account, trashed
      {"imports/reserved.md", true, 0},  // reserved by an import
      {"notes", true, 0},                // a folder above a record
      {"notes/unguarded.md", false, 0},  // no record and not restored
      {"Restored.md", false, 0},         // the word without the space
      {"Restoredx.md", false, 0},
      {"Restored ", false, 1},            // the shortest path that asks the cloud
      {"Restored missing.md", false, 1},  // no cloud page
      {"Restored plain.md", false, 1},    // a cloud page without a document
      {"Restored notes.md", true, 2},     // enrolled from its document
      {"Restored notes.md", true, 0},     // and guarded from then on
  };
  for (const auto& c : cases) {
    // Cleared for each row, so the count belongs to this probe alone.
    cloud_.clear_requests();
    auto answer = call("document_bundle_probe", {{"path", c.path}});
    ASSERT_TRUE(answer.ok()) << c.path << ": " << answer.error();
    EXPECT_EQ(*answer, Json(c.answer)) << c.path;
    EXPECT_EQ(cloud_.requests().size(), c.cloud_requests) << c.path;
  }

  auto record = stored("Restored notes.md");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->status, "clean");
  // Enrolment starts at version 0; the first staged edit raises it to 1.
  EXPECT_EQ(record->version, 0);
  EXPECT_EQ(record->actor_id, actor_);
  EXPECT_EQ(record->document_id, restored);
  EXPECT_EQ(record->disk_hash, sha256_hex("# Restored\n"));
  EXPECT_EQ(record->revision, cloud_.documents().get(restored)["revision"]);
  // Enrolling from a probe adds a record but must leave the page's text as it was.
  EXPECT_EQ(read_text(vault_ / "Restored notes.md"), "# Restored\n");
  // The plain page was looked up as well, but without a document there is nothing to enrol.
  EXPECT_FALSE(stored("Restored plain.md"));
}

TEST_F(EnrolmentTest, OpenEnrolsAPageWhoseThreeCopiesAgree) {
  // The helper writes the same text to the local file, the cloud page and the document's first
  // revision, which are the three copies that must agree.
  const std::string id = page("notes/a.md", "# A\n");

  auto opened = call("document_bundle_open",
                     {{"expectedActor", actor_}, {"path", "notes/a.md"}, {"expectedContent", "# A\n"}});
  ASSERT_TRUE(opened.ok()) << opened.error();
  auto record = stored("notes/a.md");
  ASSERT_TRUE(record);
  EXPECT_EQ(*opened, record->embedded());
  EXPECT_EQ(record->status, "clean");
  EXPECT_EQ(record->version, 0);
  EXPECT_EQ(record->owner_id, actor_);
  EXPECT_EQ(record->document_id, id);
  EXPECT_EQ(record->revision, cloud_.documents().get(id)["revision"]);
  EXPECT_EQ(record->pending, std::nullopt);
  auto documents = document_requests();
  ASSERT_EQ(documents.size(), 1u);
  EXPECT_EQ(documents[0].method, "POST");
  EXPECT_EQ(documents[0].path, "/documents/resolve");
  // The document is looked up by path alone; the id in the record comes from the answer.
  EXPECT_EQ(Json::parse(documents[0].body), (Json{{"path", "notes/a.md"}}));

  // A second open finds the clean record and sends no resolve.
  cloud_.clear_requests();
  auto again = call("document_bundle_open",
                    {{"expectedActor", actor_}, {"path", "notes/a.md"}, {"expectedContent", "# A\n"}});
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(*again, *opened);
  EXPECT_TRUE(document_requests().empty());
  // The record spares the resolve but not the page read, so a repeated open still contacts the
  // cloud once.
  EXPECT_EQ(cloud_.requests().size(), 1u);  // the page read
}

// Each case must fail with its exact message, stop at the expected stage and leave the journal as
// it was.
TEST_F(EnrolmentTest, OpenRefusals) {
  const std::string id = page("notes/a.md", "# A\n");
  page("notes/pending.md", "# P\n");
  page("notes/foreign.md", "# F\n");
  page("notes/cloud-differs.md", "# Here\n");
  // Overwrites only the local copy. The cloud page still says "# Here", so the two differ although
  // the caller's expected text matches the disk.
  write_text(vault_ / "notes/cloud-differs.md", "# Local\n");
  fs::create_directories(vault_ / "local");
  write_text(vault_ / "local/only.md", "# Only here\n");

  DocumentBundle pending = testing_support::bundle("notes/pending.md", actor_, "pending");
  // The revision, the pending text, the file and the cloud page all say "# P", so no difference in
  // content can explain the refusal; the pending state has to.
  pending.revision["content"] = "# P\n";
  pending.pending = PendingBundle{2, "# P\n", Json::object(), kKey};
  store(pending);
  store(testing_support::bundle("notes/foreign.md", "someone-else"));
  // The document's newest revision differs from the page and the cloud page.
  cloud_.documents().save(id, "# A, in the document\n");

  struct Case {
    const char* path;
    const char* expected;
    const char* actor;  // null: the signed-in account
    const char* error;
    std::size_t document_requests;
  };
  // notes/a.md appears three times. Edited text is refused against the local file before the
  // document is requested, the right text gets as far as one resolve and meets the newer revision,
  // and a wrong actor is refused without any document request.
  const Case cases[] = {
      {"local/only.md", "# Only here\n", nullptr,
       "other: This page is not available in NoteLoom Cloud yet. Sync this page before enabling rich "
       "editing.",
       0},
      {"notes/pending.md", "# P\n", nullptr, "other: Reopen this page to review its protected version.", 0},
      {"notes/foreign.md", "# F\n", nullptr,
       "authentication failed: This document journal belongs to another signed-in account.", 0},
      {"notes/a.md", "# A, edited\n", nullptr,
       "other: This page changed on this computer. Reopen it before enabling rich editing.", 0},
      {"notes/cloud-differs.md", "# Local\n", nullptr,
       "other: This page has different local and cloud versions. Review them before enabling rich editing.",
       0},
      {"notes/a.md", "# A\n", nullptr,
       "other: This page has different local and cloud versions. Review them before enabling rich editing.",
       1},
      {"notes/a.md", "# A\n", "someone-else",
       "authentication failed: The active account or linked vault changed.", 0},
  };
  for (const auto& c : cases) {
    cloud_.clear_requests();
    // The record's compact text, or an empty string when there is none, is taken before the call
    // and compared afterwards, so a refusal may neither change nor create a row.
    const std::string before = stored(c.path) ? *stored(c.path)->compact() : "";
    auto opened = call(
        "document_bundle_open",
        {{"expectedActor", c.actor ? c.actor : actor_}, {"path", c.path}, {"expectedContent", c.expected}});
    ASSERT_FALSE(opened.ok()) << c.path;
    EXPECT_EQ(opened.error(), c.error) << c.path;
    EXPECT_EQ(document_requests().size(), c.document_requests) << c.path << " " << c.expected;
    EXPECT_EQ(stored(c.path) ? *stored(c.path)->compact() : "", before) << c.path;
  }
  // Only the two planted records remain, the pending one and the foreign one.
  EXPECT_EQ(raw_count(vault_.path(), "SELECT COUNT(*) FROM document_bundles"), 2);
}

TEST_F(EnrolmentTest, InitializeChecksTheDocumentBeforeWritingARecord) {
  fs::create_directories(vault_ / "notes");
  write_text(vault_ / "notes/a.md", "# A\n");
  // Each variant starts from a document that would be accepted and loses or spoils a single field,
  // so the error can be traced to that field.
  Json no_content = resolved(actor_, "notes/a.md", "# A\n");
  no_content["revision"].erase("content");
  Json numeric_content = resolved(actor_, "notes/a.md", "# A\n");
  numeric_content["revision"]["content"] = 7;
  Json no_revision = resolved(actor_, "notes/a.md", "# A\n");
  no_revision.erase("revision");
  Json no_role = resolved(actor_, "notes/a.md", "# A\n");
  no_role.erase("role");
  const std::string not_own =
      "authentication failed: Native rich editing currently requires your own linked vault "
      "document.";
  struct Case {
    const char* name;
    Json document;
    std::string error;
  };
  // Owner, path, role and id share one message, and so does a missing document. Paths are compared
  // with their letter case. The last case differs from the file only by a carriage return, which
  // shows that line endings are not evened out.
  const Case cases[] = {
      {"another owner", resolved("someone-else", "notes/a.md", "# A\n"), not_own},
      {"another path", resolved(actor_, "notes/b.md", "# A\n"), not_own},
      {"a path in another letter case", resolved(actor_, "Notes/a.md", "# A\n"), not_own},
      {"an editor's role", resolved(actor_, "notes/a.md", "# A\n", "editor"), not_own},
      {"no role", no_role, not_own},
      {"an id that is no UUID", resolved(actor_, "notes/a.md", "# A\n", "owner", "doc-1"), not_own},
      {"no document", Json{{"role", "owner"}}, not_own},
      {"no revision", no_revision, "other: Missing document source."},
      {"no content", no_content, "other: Missing document source."},
      {"content that is no text", numeric_content, "other: Missing document source."},
      {"other content", resolved(actor_, "notes/a.md", "# A\r\n"),
       "other: The local and cloud source differ. Resolve sync before enabling rich editing."},
  };
  for (const auto& c : cases) {
    auto record = initialize(vault_.path(), actor_, "notes/a.md", c.document);
    ASSERT_FALSE(record.ok()) << c.name;
    EXPECT_EQ(record.error().display_text(), c.error) << c.name;
  }
  EXPECT_EQ(raw_count(vault_.path(), "SELECT COUNT(*) FROM document_bundles"), 0);

  // The matching document enrols; a second initialize answers the record unchanged.
  auto record = initialize(vault_.path(), actor_, "notes/a.md", resolved(actor_, "notes/a.md", "# A\n"));
  ASSERT_TRUE(record.ok()) << record.error().display_text();
  // This document has the wrong owner, path and content. It succeeds only because an existing
  // record of the same account is answered before the document is examined.
  auto again = initialize(vault_.path(), actor_, "notes/a.md", resolved("x", "y", "z"));
  ASSERT_TRUE(again.ok()) << again.error().display_text();
  EXPECT_EQ(*again, *record);
}

TEST_F(EnrolmentTest, InitializeRefusesAnotherAccountsRecordAndLeavesIt) {
  fs::create_directories(vault_ / "notes");
  write_text(vault_ / "notes/a.md", "# T");
  store(testing_support::bundle("notes/a.md", "someone-else", "pending"));
  const std::string before = *stored("notes/a.md")->compact();

  // The document itself matches the account, the path and the file, so the other account's record
  // is the only reason left to refuse.
  auto record = initialize(vault_.path(), actor_, "notes/a.md", resolved(actor_, "notes/a.md", "# T"));
  ASSERT_FALSE(record.ok());
  EXPECT_EQ(record.error().display_text(), "authentication failed: This journal belongs to another account.");
  EXPECT_EQ(*stored("notes/a.md")->compact(), before);
}

TEST_F(EnrolmentTest, StageCommandAnswersTheStagedRecord) {
  page("notes/a.md", "# A\n");
  ASSERT_TRUE(call("document_bundle_open",
                   {{"expectedActor", actor_}, {"path", "notes/a.md"}, {"expectedContent", "# A\n"}})
                  .ok());
  // Opening the page made cloud requests; clearing them lets the later check speak for staging
  // alone.
  cloud_.clear_requests();

  const Json args = {{"expectedActor", actor_},
                     {"path", "notes/a.md"},
                     {"content", "# B\n"},
                     {"metadata", {{"title", "B"}}},
                     {"idempotencyKey", kKey}};
  auto staged = call("document_bundle_stage", args);
  ASSERT_TRUE(staged.ok()) << staged.error();
  EXPECT_EQ((*staged)["status"], "pending");
  EXPECT_EQ((*staged)["version"], 1);
  EXPECT_EQ(*staged, stored("notes/a.md")->embedded());
  // Staging also writes the new text to the page on disk, while the cloud hears nothing of it yet.
  EXPECT_EQ(read_text(vault_ / "notes/a.md"), "# B\n");
  EXPECT_TRUE(cloud_.requests().empty());

  Json other = args;
  other["expectedActor"] = "someone-else";
  auto refused = call("document_bundle_stage", other);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "authentication failed: The active account or linked vault changed.");
  // A call without the key must fail outright; staging does not make one up.
  Json without_key = args;
  without_key.erase("idempotencyKey");
  EXPECT_FALSE(call("document_bundle_stage", without_key).ok());
  // Still 1 after both refused calls, so neither of them staged anything.
  EXPECT_EQ(stored("notes/a.md")->version, 1);
}

TEST_F(EnrolmentTest, PublishingOwnerAnswersTheAccountForTheLinkedVaultOnly) {
  auto owner = call("publishing_owner", {});
  ASSERT_TRUE(owner.ok()) << owner.error();
  EXPECT_EQ(*owner, Json(actor_));

  TempDir other{"enrolment-other-vault"};
  // Bypasses call(), which would replace the foreign path with that of the linked vault.
  auto refused =
      noteloom::testing::call_command("publishing_owner", {{"vaultPath", other.path().string()}}, app_);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "authentication failed: Open the linked vault to manage publishing");

  // Signs out in the middle of the test. TearDown then empties the slot a second time, which has
  // to be harmless.
  take_session_and_stop();
  auto signed_out = call("publishing_owner", {});
  ASSERT_FALSE(signed_out.ok());
  EXPECT_EQ(signed_out.error(), "not connected to NoteLoom");
  EXPECT_FALSE(noteloom::testing::call_command("publishing_owner", Json::object(), app_).ok());
}

}  // namespace
}  // namespace noteloom::sync::document_bundles
