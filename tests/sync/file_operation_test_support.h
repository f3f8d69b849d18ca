// Shared fixture of the copy and move tests: a vault with one clean rich page whose record holds
// its document's current revision at the fake cloud's documents service, which answers copy and
// move receipts itself (tamper_next() makes one lie).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fake_cloud/document_service.h"
#include "fake_cloud/fake_cloud.h"
#include "journal_test_support.h"
#include "lib/sha256_hex.h"
#include "support/file_text.h"
#include "support/temp_dir.h"
#include "sync/api/api_client.h"
#include "sync/document_bundles/file_operation.h"
#include "sync/document_bundles/journal_store.h"
#include "sync/document_bundles/lifecycle.h"

namespace noteloom::sync::document_bundles::file_operation_test {

namespace fs = std::filesystem;
using noteloom::testing::FakeCloud;
using noteloom::testing::FakeRequest;
using noteloom::testing::read_text;
using noteloom::testing::write_text;

// Sets up a vault, a fake cloud account and one document that agree on content and revision, then
// gives tests short calls to start and sync a file operation on it. SetUp goes from the account to
// its token, the client and the cloud document, and the revision the cloud returns ends up in the
// stored record. A test calls begin(), which works without the client, then sync(), which uses it,
// and afterwards looks at the page, the recovery folder, the record and the requests received.
inline constexpr const char* kEmail = "ada@example.test";
inline constexpr const char* kDocumentId = "0b8f6c1e-2f3a-4a5b-9c7d-112233445566";
inline constexpr const char* kPath = "notes/a.md";
inline constexpr const char* kDestination = "archive/b.md";
inline constexpr const char* kContent = "# A\n\nrich text\n";
inline constexpr const char* kKey = "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b";
inline constexpr const char* kOtherKey = "7a2b3c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5d";
// clean_record() stores this version and begin() passes it by default, so a plain begin() names
// the version the record holds.
inline constexpr std::int64_t kVersion = 3;

// The source's metadata: a companion with a comment and two detached items, one of which a copy
// keeps (without its comment).
inline Json source_metadata() {
  // The first detached item names c1, which is in the comment list; the second names c2, which is
  // not, and has no previous node. The extra brace level makes both lists JSON arrays of objects.
  return Json{
      {"title", "A"},
      {"rich",
       {{"documentId", kDocumentId},
        {"baseRevision", nullptr},
        {"comments", {{{"id", "c1"}, {"text", "look"}}}},
        {"detached",
         {{{"previousNode", "n1"}, {"comment", "c1"}}, {{"previousNode", nullptr}, {"comment", "c2"}}}}}}};
}

class FileOperationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    actor_ = cloud_.add_account({.email = kEmail, .password = "pw"});
    token_ = cloud_.issue_device_token(kEmail, "dev-1");
    auto made = ApiClient::create(cloud_.base_url(), token_);
    ASSERT_TRUE(made.ok()) << made.error().display_text();
    client_.emplace(std::move(*made));
    const Json document = cloud_.documents().add(kEmail, {.id = kDocumentId,
                                                          .path = kPath,
                                                          .content = kContent,
                                                          .metadata = source_metadata(),
                                                          .manifest = Json{{"images", Json::array()}},
                                                          .assets_stale = false});
    fs::create_directories(vault() / "notes");
    // The parent folder of kDestination; the destination file itself stays absent.
    fs::create_directories(vault() / "archive");
    // Page, cloud document and the record's disk_hash all come from kContent, so nothing looks
    // edited when a test begins.
    write_text(vault() / kPath, kContent);
    store(clean_record(document["revision"]));
  }

  const fs::path& vault() const { return vault_.path(); }
  fs::path file(const std::string& relative) const { return vault() / relative; }
  fs::path recovery() const { return vault() / ".noteloom/document-recovery"; }
  // Document id and operation key make up the name, so operations under different keys on one
  // document have separate files; snapshot() differs only in its .json ending.
  fs::path archive(const std::string& key = kKey) const {
    return recovery() / (std::string(kDocumentId) + "-" + key + ".md");
  }
  fs::path snapshot(const std::string& key = kKey) const {
    return recovery() / (std::string(kDocumentId) + "-" + key + ".json");
  }
  const ApiClient& client() const { return *client_; }
  const std::string& actor() const { return actor_; }

  // The revision must be an object with a string id, as the fake cloud returns it. The account is
  // both actor and owner, and that id becomes the one acknowledged revision.
  DocumentBundle clean_record(const Json& revision) const {
    DocumentBundle record;
    record.actor_id = actor_;
    record.owner_id = actor_;
    record.document_id = kDocumentId;
    record.path = kPath;
    record.revision = revision;
    record.version = kVersion;
    record.disk_hash = sha256_hex(std::string_view(kContent));
    record.acknowledged_revision_ids = {revision["id"].get<std::string>()};
    record.status = "clean";
    return record;
  }

  void store(const DocumentBundle& record) { testing_support::store_record(vault(), record); }

  std::optional<DocumentBundle> stored(const std::string& path = kPath) {
    return testing_support::stored_record(vault(), path);
  }

  SyncResult<DocumentBundle> begin(const std::string& kind, const std::string& destination = kDestination,
                                   const std::string& key = kKey, std::int64_t version = kVersion) {
    return begin_file_operation(vault(), actor_, kPath, kind, destination, version, key);
  }
  SyncResult<DocumentBundle> sync(platform::FileOps& ops = platform::default_file_ops()) {
    return sync_lifecycle(vault(), actor_, kPath, *client_, ops);
  }

  // The copy and move requests the service received.
  std::vector<FakeRequest> operation_requests() const {
    std::vector<FakeRequest> out;
    for (auto& request : cloud_.requests()) {
      // Matches the end of the path, whatever document it names, and keeps the order of the
      // cloud's list.
      if (request.path.ends_with("/copy") || request.path.ends_with("/move")) out.push_back(request);
    }
    return out;
  }

  // Names in the recovery folder, sorted.
  std::vector<std::string> recovery_files() const { return noteloom::testing::names_in(recovery()); }

  noteloom::testing::TempDir vault_{"file-operation"};
  FakeCloud cloud_;
  std::string actor_;
  std::string token_;
  // Empty until SetUp has made a token; client() and sync() dereference it unchecked. Declared
  // after cloud_, it is destroyed before the server it talks to.
  std::optional<ApiClient> client_;
};

}  // namespace noteloom::sync::document_bundles::file_operation_test
