#include "crash/file_operation_scenario.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <system_error>

#include "crash/bridge_process.h"
#include "support/file_text.h"
#include "support/sync_convergence.h"

namespace noteloom::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kEmail = "crash-files@example.test";
constexpr const char* kPassword = "crash-files-pass-5c2e";
constexpr const char* kFinishToken = "crash-finish-token";
constexpr const char* kDocument = "3e6a1c9b-7d2f-4a8e-9b0c-5d4e3f2a1b0c";
constexpr const char* kRecovery = ".noteloom/document-recovery";

// The file's bytes, or none when there is no regular file (a link is not followed).
std::optional<std::string> file_bytes(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(path, ec))) return std::nullopt;
  return read_text(path);
}

// A random version-4 UUID, as the web UI mints idempotency keys.
std::string uuid(std::mt19937_64& rng) {
  const std::uint64_t high = (rng() & ~0xf000ull) | 0x4000ull;
  const std::uint64_t low = (rng() & ~(3ull << 62)) | (2ull << 62);
  char text[37];
  std::snprintf(
      text, sizeof text, "%08llx-%04llx-%04llx-%04llx-%012llx", static_cast<unsigned long long>(high >> 32),
      static_cast<unsigned long long>((high >> 16) & 0xffff), static_cast<unsigned long long>(high & 0xffff),
      static_cast<unsigned long long>(low >> 48), static_cast<unsigned long long>(low & 0xffffffffffffull));
  return text;
}

// A page long enough that writing and linking it are not instantaneous, alike in every run.
std::string page_text() {
  std::string text = "# The page that moves\n\n";
  for (int line = 0; line < 4000; ++line) text += "Line " + std::to_string(line) + " of the moving page.\n";
  return text;
}

}  // namespace

FileOperationScenario::FileOperationScenario(FakeCloud& cloud, fs::path vault, std::uint64_t seed)
    : cloud_(cloud), vault_(std::move(vault)), seed_(seed), text_(page_text()) {
  owner_id_ = cloud_.add_account({.email = kEmail, .password = kPassword, .name = "Crash Files"});
  for (const fs::path& folder : watched_folders()) fs::create_directories(folder);
  // The page starts the same on both sides, linked to its document, as a restored vault has it.
  write_text(vault_ / current_, text_);
  cloud_.add_page(kEmail, {.path = current_, .content = text_, .document_id = kDocument});
}

std::vector<fs::path> FileOperationScenario::watched_folders() const {
  return {vault_ / "rich", vault_ / "copies", vault_ / kRecovery};
}

bool FileOperationScenario::connect(const BridgeClient& client) {
  const BridgeReply resumed = client.call("sync_resume", {{"vaultPath", vault_.string()}});
  if (resumed.outcome == BridgeReply::kLost) return false;
  if (resumed.outcome == BridgeReply::kError) {
    ADD_FAILURE() << "Seed " << seed_ << ": sync_resume failed after a restart: " << resumed.text;
    return false;
  }
  if (resumed.value == Json(true)) return true;
  const BridgeReply connected = client.call("sync_connect", {{"vaultPath", vault_.string()},
                                                             {"email", kEmail},
                                                             {"password", kPassword},
                                                             {"deviceName", "Crash desk"},
                                                             {"apiBaseUrl", cloud_.base_url()}});
  if (connected.outcome == BridgeReply::kError)
    ADD_FAILURE() << "Seed " << seed_ << ": sync_connect failed: " << connected.text;
  return connected.outcome == BridgeReply::kOk;
}

bool FileOperationScenario::enrol(const BridgeClient& client) {
  const BridgeReply opened = client.call("document_bundle_open", {{"vaultPath", vault_.string()},
                                                                  {"expectedActor", owner_id_},
                                                                  {"path", current_},
                                                                  {"expectedContent", text_}});
  if (opened.outcome == BridgeReply::kLost) return false;
  if (opened.outcome == BridgeReply::kError) {
    ++errors_["document_bundle_open: " + opened.text];
    return true;
  }
  enrolled_ = true;
  version_ = opened.value.value("version", std::int64_t{0});
  return true;
}

FileOperationScenario::Outcome FileOperationScenario::send(const BridgeClient& client, const Cue& cue) {
  const Operation operation = *pending_;
  ++sent_;
  const auto sent = Clock::now();
  const BridgeReply reply = client.call("document_bundle_file_operation",
                                        {{"vaultPath", vault_.string()},
                                         {"expectedActor", owner_id_},
                                         {"path", operation.source},
                                         {"kind", operation.kind},
                                         {"destination", operation.destination},
                                         {"expectedVersion", operation.version},
                                         {"idempotencyKey", operation.key}},
                                        [&] { cue(typical_); });
  if (reply.outcome == BridgeReply::kLost) {
    ++lost_;
    return kLost;
  }
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - sent);
  const int answers = copies_done_ + moves_done_;
  typical_ = (typical_ * answers + took) / (answers + 1);
  pending_.reset();
  if (reply.outcome == BridgeReply::kError) {
    ++errors_[reply.text];
    ADD_FAILURE() << "Seed " << seed_ << ": the " << operation.kind << " of " << operation.source << " to "
                  << operation.destination << " was refused: " << reply.text;
    return kRefused;
  }
  answered(operation, reply.value);
  return kAnswered;
}

void FileOperationScenario::answered(const Operation& operation, const Json& record) {
  std::vector<std::string> breaches;
  const std::string what = "the " + operation.kind + " to " + operation.destination;
  if (record.value("path", "") != operation.destination || record.value("status", "") != "clean") {
    breaches.push_back(what + " answered a record that is not its clean destination: " + record.dump());
  }
  if (file_bytes(vault_ / operation.destination) != text_) {
    breaches.push_back(what + " left its destination without the page's text");
  }
  snapshots_.insert(std::string(kDocument) + "-" + operation.key + ".json");
  if (operation.kind == "move") {
    ++moves_done_;
    if (file_bytes(vault_ / operation.source)) {
      breaches.push_back(what + " left a file at its old path " + operation.source + " too");
    }
    moved_from_.insert(operation.source);
    current_ = operation.destination;
    version_ = record.value("version", std::int64_t{0});
  } else {
    ++copies_done_;
    if (file_bytes(vault_ / operation.source) != text_) breaches.push_back(what + " lost its source's text");
    copies_.insert(operation.destination);
    version_ += 1;
  }
  report(breaches, "after " + what);
}

void FileOperationScenario::fire(const BridgeClient& client, std::mt19937_64& rng, const Cue& cue) {
  if (!connect(client)) return;
  if (!enrolled_ && (!enrol(client) || !enrolled_)) return;
  for (std::uint64_t calls = 1 + rng() % 3; calls > 0; --calls) {
    if (!pending_) {
      const bool copy = rng() % 2 == 0;
      const std::string number = std::to_string(++made_);
      pending_ =
          Operation{copy ? "copy" : "move", current_,
                    copy ? "copies/c" + number + ".md" : "rich/p" + number + ".md", uuid(rng), version_};
    } else {
      ++resumed_;
    }
    if (send(client, cue) != kAnswered) return;
  }
}

std::vector<std::string> FileOperationScenario::check_files() const {
  std::vector<std::string> breaches;
  const auto holds_text = [&](const std::string& relative) { return file_bytes(vault_ / relative) == text_; };
  if (pending_) {
    // Under way: at its source, at its destination or both, and never anything but the text.
    const bool somewhere = holds_text(pending_->source) || holds_text(pending_->destination);
    if (!somewhere) breaches.push_back("the page under " + pending_->kind + " is at neither of its paths");
  } else if (!holds_text(current_)) {
    breaches.push_back("the page lost its text at " + current_);
  }
  for (const auto& copy : copies_) {
    if (!holds_text(copy)) breaches.push_back("the copy " + copy + " lost its text");
  }
  for (const auto& old : moved_from_) {
    if (file_bytes(vault_ / old)) breaches.push_back("the old path " + old + " of a move holds a file again");
  }
  for (const char* folder : {"rich", "copies"}) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(vault_ / folder, ec)) {
      const std::string name = entry.path().filename();
      if (name.starts_with(".")) continue;  // a journal temporary a kill left
      if (file_bytes(entry.path()) != text_)
        breaches.push_back(std::string(folder) + "/" + name + " is torn");
    }
  }
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(vault_ / kRecovery, ec)) {
    const std::string name = entry.path().filename();
    if (name.ends_with(".md") && file_bytes(entry.path()) != text_) {
      breaches.push_back("the operation archive " + name + " does not hold the page's text");
    }
    if (snapshots_.contains(name)) {
      const Json snapshot = Json::parse(read_text(entry.path()), nullptr, false);
      if (!snapshot.is_object() || snapshot.value("localMarkdown", "") != text_) {
        breaches.push_back("the recovery snapshot " + name + " is not whole");
      }
    }
  }
  for (const auto& name : snapshots_) {
    if (!fs::exists(vault_ / kRecovery / name))
      breaches.push_back("the recovery snapshot " + name + " is gone");
  }
  for (auto& breach : convergence::check_databases(vault_)) breaches.push_back(std::move(breach));
  return breaches;
}

void FileOperationScenario::report(const std::vector<std::string>& breaches, const std::string& when) {
  for (const auto& breach : breaches) ADD_FAILURE() << "Seed " << seed_ << ", " << when << ": " << breach;
  breaches_ += static_cast<int>(breaches.size());
}

void FileOperationScenario::check(const BridgeClient&, int round) {
  ++checks_;
  report(check_files(), "after the kill of round " + std::to_string(round));
}

void FileOperationScenario::finish_and_check(const fs::path& executable, const fs::path& work) {
  BridgeProcess bridge(executable, work, kFinishToken);
  bridge.start();
  const BridgeClient client(bridge.port(), kFinishToken);
  ASSERT_TRUE(connect(client)) << "Seed " << seed_ << ": the last bridge could not resume the session.";
  if (pending_) {
    ++resumed_;
    EXPECT_EQ(send(client, [](std::chrono::microseconds) {}), kAnswered);
  }
  report(check_files(), "once the last operation was resumed");
  EXPECT_GT(copies_done_ + moves_done_, 0) << "Seed " << seed_ << ": no operation was ever answered.";
  bridge.kill_hard();
}

std::string FileOperationScenario::summary() const {
  char line[300];
  std::snprintf(
      line, sizeof line,
      "file operation scenario: %d calls sent, %d copies and %d moves answered, %d lost, %d resumed "
      "with the same key, typical %.1f ms; %d checks after restarts, %d breaches\n",
      sent_, copies_done_, moves_done_, lost_, resumed_, typical_.count() / 1000.0, checks_, breaches_);
  std::string text = line;
  for (const auto& [error, count] : errors_)
    text += "  error (" + std::to_string(count) + "x): " + error + "\n";
  return text;
}

}  // namespace noteloom::testing
