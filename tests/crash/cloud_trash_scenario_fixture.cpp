#include "crash/cloud_trash_scenario.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "crash/bridge_process.h"
#include "crash/scenario_support.h"
#include "fake_cloud/document_service.h"
#include "lib/bounded_json.h"
#include "support/file_text.h"
#include "sync/document_bundles/import_journal.h"
#include "sync/document_bundles/journal_store.h"

namespace noteloom::testing {
namespace {

namespace fs = std::filesystem;
namespace bundles = noteloom::sync::document_bundles;

constexpr const char* kEmail = "crash-trash@example.test";
constexpr const char* kPassword = "crash-trash-pass-5b1e";
constexpr const char* kFinishToken = "crash-trash-finish";
constexpr const char* kTrashFolder = "trash";
constexpr const char* kImportFolder = "imports";
constexpr const char* kRecovery = ".noteloom/document-recovery";

// The first install of an import meets a full disk: its page link fails, the record stays in
// "conflict" with the receipt written, and the page waits for a re-install.
class LinkRefusingOps : public platform::RealFileOps {
 public:
  Status<> hard_link_no_replace(const fs::path&, const fs::path&) override {
    return fail(platform::os_error_text(ENOSPC));
  }
};

std::optional<bundles::DocumentBundle> record_at(const fs::path& vault, const std::string& path) {
  bundles::WriteLockGuard lock;
  auto connection = bundles::db(vault);
  if (!connection) return std::nullopt;
  auto record = bundles::read_row(*connection, path);
  return record ? *record : std::nullopt;
}

long long receipts_of(const fs::path& vault, const std::string& actor, const std::string& request_id) {
  bundles::WriteLockGuard lock;
  auto connection = bundles::db(vault);
  if (!connection) return -1;
  auto stmt = connection->query(
      "SELECT count(*) FROM document_import_receipts WHERE actor=? AND request_id=?", actor, request_id);
  if (!stmt || !stmt->step()) return -1;
  return stmt->column_int64(0);
}

// The recovery file's JSON, or none when it is missing or torn.
std::optional<Json> whole_json(const fs::path& file) {
  auto bytes = file_bytes(file);
  if (!bytes) return std::nullopt;
  auto parsed = parse_bounded_json(*bytes);
  if (!parsed) return std::nullopt;
  return *parsed;
}

}  // namespace

CloudTrashScenario::CloudTrashScenario(FakeCloud& cloud, fs::path vault)
    : cloud_(cloud), vault_(std::move(vault)) {
  owner_id_ = cloud_.add_account({.email = kEmail, .password = kPassword, .name = "Crash Trash"});
  fs::create_directories(vault_ / kTrashFolder);
  fs::create_directories(vault_ / kImportFolder);
  fs::create_directories(vault_ / kRecovery);
}

std::vector<fs::path> CloudTrashScenario::watched_folders() const {
  return {vault_ / kTrashFolder, vault_ / kImportFolder, vault_ / kRecovery};
}

std::string CloudTrashScenario::compose(const std::string& path, std::mt19937_64& rng) {
  std::string text = "# " + path + "\n\n";
  const std::uint64_t lines = rng() % 4 == 0 ? 300 + rng() % 600 : 1 + rng() % 10;
  for (std::uint64_t line = 0; line < lines; ++line) text += "Line " + std::to_string(rng()) + "\n";
  return text;
}

bool CloudTrashScenario::connect(const BridgeClient& client) {
  const BridgeReply resumed = client.call("sync_resume", {{"vaultPath", vault_.string()}});
  if (resumed.outcome == BridgeReply::kLost) return false;
  if (resumed.outcome == BridgeReply::kOk && resumed.value == Json(true)) return true;
  const BridgeReply connected = client.call("sync_connect", {{"vaultPath", vault_.string()},
                                                             {"email", kEmail},
                                                             {"password", kPassword},
                                                             {"deviceName", "Crash desk"},
                                                             {"apiBaseUrl", cloud_.base_url()}});
  if (connected.outcome == BridgeReply::kError) ADD_FAILURE() << "sync_connect failed: " << connected.text;
  return connected.outcome == BridgeReply::kOk;
}

CloudTrashScenario::Restore& CloudTrashScenario::next_restore(std::mt19937_64& rng) {
  for (auto& restore : restores_) {
    if (!restore.answered) return restore;
  }
  Restore restore;
  restore.path = std::string(kTrashFolder) + "/t" + std::to_string(restores_.size()) + ".md";
  restore.document_id = random_uuid(rng);
  restore.key = random_uuid(rng);
  restore.content = compose(restore.path, rng);
  const Json seeded = cloud_.documents().add(kEmail, {.id = restore.document_id,
                                                      .path = restore.path,
                                                      .content = restore.content,
                                                      .trashed_at = "2026-12-18T08:00:00Z"});
  restore.base_revision = seeded["revision"]["id"].get<std::string>();
  restores_.push_back(std::move(restore));
  return restores_.back();
}

CloudTrashScenario::Reinstall& CloudTrashScenario::next_reinstall(std::mt19937_64& rng) {
  for (auto& reinstall : reinstalls_) {
    if (!reinstall.answered) return reinstall;
  }
  Reinstall reinstall;
  const std::string index = std::to_string(reinstalls_.size());
  reinstall.path = std::string(kImportFolder) + "/i" + index + ".md";
  reinstall.document_id = random_uuid(rng);
  reinstall.request_id = "crash-import-" + index;
  reinstall.content = compose(reinstall.path, rng);
  const Json seeded = cloud_.documents().add(
      kEmail, {.id = reinstall.document_id, .path = reinstall.path, .content = reinstall.content});
  reinstall.revision_id = seeded["revision"]["id"].get<std::string>();
  const Json body{{"format", "docx"},       {"inputHash", FakeCloud::sha256_hex("input " + index)},
                  {"path", reinstall.path}, {"requestId", reinstall.request_id},
                  {"sourceGeneration", 1},  {"sourceHash", FakeCloud::sha256_hex("source " + index)}};
  auto reserved = bundles::reserve_import(vault_, owner_id_, body);
  EXPECT_TRUE(reserved.ok() && *reserved) << (reserved ? "" : reserved.error().display_text());
  // One import in three finds a page of the user's own at its path, which every install keeps.
  if (rng() % 3 == 0) {
    reinstall.local = "# Mine\n\nwritten while the import ran " + std::to_string(rng()) + "\n";
    write_text(vault_ / reinstall.path, *reinstall.local);
  }
  LinkRefusingOps full_disk;
  auto first = bundles::install_import(vault_, owner_id_, reinstall.path, reinstall.document_id,
                                       reinstall.revision_id, seeded, full_disk);
  EXPECT_TRUE(first.ok() && first->status == "conflict")
      << (first ? first->status : first.error().display_text());
  reinstalls_.push_back(std::move(reinstall));
  return reinstalls_.back();
}

CloudTrashScenario::Outcome CloudTrashScenario::send(const BridgeClient& client, Restore& restore,
                                                     const Cue& cue) {
  ++sent_["restore"];
  const BridgeReply reply = client.call("document_bundle_restore_trash",
                                        {{"vaultPath", vault_.string()},
                                         {"expectedActor", owner_id_},
                                         {"path", restore.path},
                                         {"documentId", restore.document_id},
                                         {"baseRevision", restore.base_revision},
                                         {"idempotencyKey", restore.key}},
                                        [&] { cue(std::chrono::microseconds(0)); });
  if (reply.outcome == BridgeReply::kLost) {
    ++lost_["restore"];
    return kLost;
  }
  if (reply.outcome == BridgeReply::kError) {
    ADD_FAILURE() << "The restore of " << restore.path << " failed: " << reply.text;
    ++breach_count_;
    return kFailed;
  }
  EXPECT_EQ(reply.value["document"]["id"], restore.document_id) << restore.path;
  EXPECT_TRUE(reply.value["document"]["trashedAt"].is_null()) << restore.path;
  restore.answered = true;
  return kAnswered;
}

CloudTrashScenario::Outcome CloudTrashScenario::send(const BridgeClient& client, Reinstall& reinstall,
                                                     const Cue& cue) {
  ++sent_["reinstall"];
  const BridgeReply reply = client.call("document_bundle_install_import",
                                        {{"vaultPath", vault_.string()},
                                         {"expectedActor", owner_id_},
                                         {"path", reinstall.path},
                                         {"documentId", reinstall.document_id},
                                         {"expectedRevision", reinstall.revision_id}},
                                        [&] { cue(std::chrono::microseconds(0)); });
  if (reply.outcome == BridgeReply::kLost) {
    ++lost_["reinstall"];
    return kLost;
  }
  if (reply.outcome == BridgeReply::kError) {
    ADD_FAILURE() << "The re-install of " << reinstall.path << " failed: " << reply.text;
    ++breach_count_;
    return kFailed;
  }
  EXPECT_EQ(reply.value["status"], reinstall.local ? "conflict" : "clean") << reinstall.path;
  reinstall.answered = true;
  return kAnswered;
}

void CloudTrashScenario::fire(const BridgeClient& client, std::mt19937_64& rng, const Cue& cue) {
  if (!connect(client)) return;
  for (std::uint64_t steps = 1 + rng() % 3; steps > 0; --steps) {
    const Outcome outcome =
        rng() % 2 == 0 ? send(client, next_restore(rng), cue) : send(client, next_reinstall(rng), cue);
    if (outcome == kLost) return;
  }
}

std::vector<std::string> CloudTrashScenario::breaches() {
  std::vector<std::string> found;
  const auto breach = [&](const std::string& path, const std::string& what) {
    found.push_back(path + ": " + what);
  };
  for (const auto& restore : restores_) {
    const auto page = file_bytes(vault_ / restore.path);
    const auto record = record_at(vault_, restore.path);
    if (page && *page != restore.content) breach(restore.path, "the page holds other text than its document");
    if (record && record->status == "conflict")
      breach(restore.path, "in conflict: " + record->error.value_or(""));
    if (!restore.answered) continue;
    if (!page) breach(restore.path, "restored, but the page is missing");
    if (!record || record->status != "clean") breach(restore.path, "restored, but its record is not clean");
    const auto snapshot =
        whole_json(vault_ / kRecovery / (restore.document_id + "-" + restore.key + ".json"));
    if (!snapshot || (*snapshot)["bundle"]["documentId"] != restore.document_id) {
      breach(restore.path, "its restore snapshot is missing or torn");
    }
  }
  for (const auto& reinstall : reinstalls_) {
    const auto page = file_bytes(vault_ / reinstall.path);
    const auto record = record_at(vault_, reinstall.path);
    if (reinstall.local && page != reinstall.local)
      breach(reinstall.path, "the local page was not kept as it was");
    if (!reinstall.local && page && *page != reinstall.content)
      breach(reinstall.path, "the page holds other text");
    if (receipts_of(vault_, owner_id_, reinstall.request_id) != 1)
      breach(reinstall.path, "not exactly one receipt");
    if (!record) breach(reinstall.path, "its record is missing");
    if (!reinstall.answered) continue;
    if (!reinstall.local && (!page || !record || record->status != "clean")) {
      breach(reinstall.path, "re-installed, but the page or its record is not in place");
    }
    if (reinstall.local) {
      bool kept = false;
      for (const auto& name : names_in(vault_ / kRecovery)) {
        if (!name.starts_with("import-" + reinstall.document_id + "-")) continue;
        const auto saved = whole_json(vault_ / kRecovery / name);
        kept = kept || (saved && (*saved)["remote"]["localMarkdown"] == *reinstall.local);
      }
      if (!kept) breach(reinstall.path, "no whole recovery file holds the local page");
    }
  }
  // What an interrupted write leaves in the vault's folders must have a hidden name.
  for (const char* folder : {kTrashFolder, kImportFolder}) {
    for (const auto& name : names_in(vault_ / folder)) {
      const std::string path = std::string(folder) + "/" + name;
      const bool known =
          std::any_of(restores_.begin(), restores_.end(), [&](auto& r) { return r.path == path; }) ||
          std::any_of(reinstalls_.begin(), reinstalls_.end(), [&](auto& r) { return r.path == path; });
      if (!known && !name.starts_with(".")) breach(path, "a file no operation should have left");
    }
  }
  return found;
}

void CloudTrashScenario::check(const BridgeClient&, int round) {
  ++checks_;
  for (const auto& breach : breaches()) {
    ADD_FAILURE() << "After the kill of round " << round << ": " << breach;
    ++breach_count_;
  }
}

void CloudTrashScenario::finish_and_check(const fs::path& executable, const fs::path& work) {
  BridgeProcess bridge(executable, work, kFinishToken);
  bridge.start();
  const BridgeClient client(bridge.port(), kFinishToken);
  ASSERT_TRUE(connect(client)) << "The finishing bridge could not resume the session.";
  const Cue no_cue = [](std::chrono::microseconds) {};
  for (auto& restore : restores_) {
    if (!restore.answered) {
      EXPECT_EQ(send(client, restore, no_cue), kAnswered) << restore.path;
    }
  }
  for (auto& reinstall : reinstalls_) {
    if (!reinstall.answered) {
      EXPECT_EQ(send(client, reinstall, no_cue), kAnswered) << reinstall.path;
    }
  }
  for (const auto& breach : breaches()) ADD_FAILURE() << "Once every operation answered: " << breach;
  bridge.kill_hard();
}

std::string CloudTrashScenario::summary() const {
  const auto count = [](const std::map<std::string, int>& tally, const char* key) {
    auto found = tally.find(key);
    return std::to_string(found == tally.end() ? 0 : found->second);
  };
  return "cloud Trash scenario: " + std::to_string(restores_.size()) +
         " documents restored from the cloud Trash (" + count(sent_, "restore") + " sent, " +
         count(lost_, "restore") + " lost), " + std::to_string(reinstalls_.size()) +
         " imports re-installed (" + count(sent_, "reinstall") + " sent, " + count(lost_, "reinstall") +
         " lost); " + std::to_string(checks_) + " checks after restarts, " + std::to_string(breach_count_) +
         " breaches\n";
}

}  // namespace noteloom::testing
