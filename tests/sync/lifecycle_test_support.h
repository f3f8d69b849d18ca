// Shared fixture of the Trash and restore tests: a vault with one clean rich page and its record,
// and a fake cloud whose trash and restore routes answer receipts the way the documents service
// does (the document with `trashedAt` set or cleared and its current revision unchanged; a
// repeated idempotency key answered alike).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "fake_cloud/fake_cloud.h"
#include "journal_test_support.h"
#include "lib/sha256_hex.h"
#include "support/file_text.h"
#include "support/temp_dir.h"
#include "sync/api/api_client.h"
#include "sync/document_bundles/journal_store.h"

namespace noteloom::sync::document_bundles::lifecycle_test {

namespace fs = std::filesystem;
using noteloom::testing::FakeCloud;
using noteloom::testing::FakeRequest;
using noteloom::testing::FakeResponse;

inline constexpr const char* kActor = "user-1";
inline constexpr const char* kDocumentId = "0b8f6c1e-2f3a-4a5b-9c7d-112233445566";
inline constexpr const char* kPath = "notes/a.md";
inline constexpr const char* kContent = "# A\n\nrich text\n";
inline constexpr const char* kKey = "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b";
inline constexpr const char* kRestoreKey = "7a2b3c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5d";
inline constexpr std::int64_t kVersion = 3;

class LifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(vault() / "notes");
    noteloom::testing::write_text(page(), kContent);
    store(clean_record());
    auto made = ApiClient::create(cloud_.base_url(), std::string("tok"));
    ASSERT_TRUE(made.ok()) << made.error().display_text();
    client_.emplace(std::move(*made));
    serve_receipts();
  }

  const fs::path& vault() const { return vault_.path(); }
  fs::path page() const { return vault() / kPath; }
  fs::path recovery() const { return vault() / ".noteloom/document-recovery"; }
  fs::path archive(const std::string& key = kKey) const {
    return recovery() / (std::string(kDocumentId) + "-" + key + ".md");
  }
  fs::path snapshot(const std::string& key = kKey) const {
    return recovery() / (std::string(kDocumentId) + "-" + key + ".json");
  }
  const ApiClient& client() const { return *client_; }

  static Json revision() {
    return Json{{"id", "rev-1"},
                {"number", 1},
                {"documentId", kDocumentId},
                {"content", kContent},
                {"contentHash", sha256_hex(std::string_view(kContent))},
                {"metadata", {{"rich", {{"baseRevision", "rev-0"}, {"documentId", kDocumentId}}}}}};
  }

  static DocumentBundle clean_record() {
    DocumentBundle record;
    record.actor_id = kActor;
    record.owner_id = kActor;
    record.document_id = kDocumentId;
    record.path = kPath;
    record.revision = revision();
    record.version = kVersion;
    record.disk_hash = sha256_hex(std::string_view(kContent));
    record.status = "clean";
    return record;
  }

  // What the service answers to a Trash (`trashed`) or a restore of the seeded document.
  static Json receipt(bool trashed) {
    Json rev = revision();
    rev["metadata"]["rich"]["baseRevision"] = "rev-1";  // a new base alone is no difference
    return Json{{"document",
                 {{"id", kDocumentId},
                  {"ownerId", kActor},
                  {"path", kPath},
                  {"revisionId", "rev-1"},
                  {"trashedAt", trashed ? Json("2026-12-18T09:30:00Z") : Json(nullptr)}}},
                {"role", "owner"},
                {"revision", rev}};
  }

  void store(const DocumentBundle& record) { testing_support::store_record(vault(), record); }

  DocumentBundle stored() {
    auto record = testing_support::stored_record(vault(), kPath);
    EXPECT_TRUE(record.has_value());
    return record.value_or(DocumentBundle{});
  }

  // Answers POST /documents/<id>/trash and /restore with the matching receipt, unless `script`
  // (run on the server thread, under the fixture's lock) gives another answer first.
  void serve_receipts() {
    const std::string prefix = std::string("/documents/") + kDocumentId + "/";
    for (const char* kind : {"trash", "restore"}) {
      cloud_.on("POST", prefix + kind, [this, kind = std::string(kind)](const FakeRequest& request) {
        std::lock_guard lock(mutex_);
        if (script_) {
          if (auto answer = script_(request)) return *answer;
        }
        return FakeResponse::json(receipt(kind == "trash"));
      });
    }
  }

  void script(std::function<std::optional<FakeResponse>(const FakeRequest&)> handler) {
    std::lock_guard lock(mutex_);
    script_ = std::move(handler);
  }

  std::vector<FakeRequest> lifecycle_requests() const {
    std::vector<FakeRequest> out;
    for (auto& request : cloud_.requests()) {
      if (request.method == "POST" && request.path.starts_with("/documents/")) out.push_back(request);
    }
    return out;
  }

  noteloom::testing::TempDir vault_{"lifecycle"};
  FakeCloud cloud_;
  std::optional<ApiClient> client_;
  std::mutex mutex_;
  std::function<std::optional<FakeResponse>(const FakeRequest&)> script_;
};

}  // namespace noteloom::sync::document_bundles::lifecycle_test
