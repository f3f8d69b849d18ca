#include "crash/file_operation_scenario.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string_view>
#include <system_error>
#include <utility>

#include "crash/bridge_process.h"
#include "crash/scenario_support.h"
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
// What a restore answers when a page of the user's own took its path before its begin, or before
// its finish.
constexpr std::string_view kOccupiedAtBegin =
    "A local page already occupies the original path. It was not overwritten.";
constexpr std::string_view kOccupiedAtFinish =
    "A new local page occupies this path. The restored cloud document was not written over it.";

bool is_lifecycle(const std::string& kind) { return kind == "trash" || kind == "restore"; }

// The members of an answered record a failure message needs (its revision's text is long).
std::string describe(const Json& record) {
  if (!record.is_object()) return record.dump();
  Json brief;
  for (const char* key : {"path", "status", "version", "error", "lifecycle", "completedLifecycle"}) {
    brief[key] = record.value(key, Json());
  }
  for (const char* operation : {"lifecycle", "completedLifecycle"}) {
    if (brief[operation].is_object()) brief[operation].erase("receipt");
  }
  return brief.dump();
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
  return resume_or_sign_in(client, {vault_, kEmail, kPassword, cloud_.base_url()},
                           "Seed " + std::to_string(seed_));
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

FileOperationScenario::Operation FileOperationScenario::next_operation(std::mt19937_64& rng) {
  std::vector<std::string> live, trashed;
  for (const auto& [path, copy] : copies_) {
    if (copy.kept) continue;
    (copy.trashed ? trashed : live).push_back(path);
  }
  const auto draw = rng() % 4;
  const std::string key = random_uuid(rng);
  // Half the calls, once there are copies, send one to the Trash or bring one back.
  const std::vector<std::string>& pool = draw == 3 && !trashed.empty() ? trashed : live;
  if (draw >= 2 && !pool.empty()) {
    const std::string& path = pool[rng() % pool.size()];
    const Copy& copy = copies_.at(path);
    return Operation{.kind = copy.trashed ? "restore" : "trash",
                     .source = path,
                     .key = key,
                     .version = copy.version,
                     .document_id = copy.document_id};
  }
  const bool copy = draw % 2 == 0;
  const std::string number = std::to_string(++made_);
  return Operation{.kind = copy ? "copy" : "move",
                   .source = current_,
                   .destination = copy ? "copies/c" + number + ".md" : "rich/p" + number + ".md",
                   .key = key,
                   .version = version_};
}

FileOperationScenario::Outcome FileOperationScenario::send(const BridgeClient& client, const Cue& cue) {
  Operation& operation = *pending_;
  const bool lifecycle = is_lifecycle(operation.kind);
  Json arguments{{"vaultPath", vault_.string()},
                 {"expectedActor", owner_id_},
                 {"path", operation.source},
                 {"kind", operation.kind},
                 {"expectedVersion", operation.version},
                 {"idempotencyKey", operation.key}};
  if (!lifecycle) arguments["destination"] = operation.destination;
  ++sent_;
  const auto sent = Clock::now();
  const BridgeReply reply =
      client.call(lifecycle ? "document_bundle_lifecycle" : "document_bundle_file_operation", arguments,
                  [&] { cue(typical_); });
  if (reply.outcome == BridgeReply::kLost) {
    ++lost_;
    return kLost;
  }
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - sent);
  int answers = 0;
  for (const auto& [kind, count] : answered_) answers += count;
  typical_ = (typical_ * answers + took) / (answers + 1);
  if (reply.outcome == BridgeReply::kError) {
    const Operation refused = operation;
    pending_.reset();
    if (refused.occupied &&
        (reply.text.ends_with(kOccupiedAtBegin) || reply.text.ends_with(kOccupiedAtFinish))) {
      refused_occupied(refused, reply.text);
      return kRefused;
    }
    ++errors_[reply.text];
    ADD_FAILURE() << "Seed " << seed_ << ": the " << refused.kind << " of " << refused.source
                  << (lifecycle ? "" : " to " + refused.destination) << " was refused: " << reply.text;
    return kRefused;
  }
  const Operation done = operation;
  pending_.reset();
  // A restore that met the user's page at its finish answers its record with that sentence.
  const Json error = reply.value.is_object() ? reply.value.value("error", Json()) : Json();
  if (done.occupied && error.is_string() &&
      error.get_ref<const std::string&>().ends_with(kOccupiedAtFinish)) {
    refused_occupied(done, error.get<std::string>());
    return kRefused;
  }
  answered(done, reply.value);
  return kAnswered;
}

void FileOperationScenario::refused_occupied(const Operation& operation, const std::string& why) {
  ++occupied_;
  ++errors_[why];
  // The copy's path is the user's from now on: nothing further is sent for it.
  std::vector<std::string> breaches;
  const Copy& copy = copies_.at(operation.source);
  if (file_bytes(vault_ / operation.source) != copy.kept) {
    breaches.push_back("the restore of " + operation.source + " wrote over the user's page");
  }
  report(breaches, "after the restore of " + operation.source + " met the user's page");
}

void FileOperationScenario::answered_lifecycle(const Operation& operation, const Json& record,
                                               std::vector<std::string>& breaches) {
  const std::string what = "the " + operation.kind + " of " + operation.source;
  const bool trash = operation.kind == "trash";
  const Json completed = record.is_object() ? record.value("completedLifecycle", Json()) : Json();
  const bool finished = completed.is_object() && completed.value("kind", Json()) == operation.kind &&
                        completed.value("request", Json()).value("idempotencyKey", Json()) == operation.key;
  if (!finished || record.value("path", Json()) != operation.source ||
      record.value("status", Json()) != (trash ? "trashed" : "clean")) {
    breaches.push_back(what + " answered a record that did not finish it: " + describe(record));
    copies_.erase(operation.source);  // left as it is: nothing more is known of its files
    return;
  }
  if (operation.occupied) breaches.push_back(what + " finished over the page the user put at its path");
  const std::string archive_key = operation.document_id + "-" + operation.key;
  Copy& copy = copies_.at(operation.source);
  if (trash) {
    if (file_bytes(vault_ / operation.source)) breaches.push_back(what + " left its page in place");
    if (file_bytes(vault_ / kRecovery / (archive_key + ".md")) != text_) {
      breaches.push_back(what + " left no Trash archive holding the page's text");
    }
    copy.archive = archive_key + ".md";
  } else if (file_bytes(vault_ / operation.source) != text_) {
    breaches.push_back(what + " did not bring the page's text back");
  }
  if (cloud_.documents().get(operation.document_id)["document"]["trashedAt"].is_null() == trash) {
    breaches.push_back(what + " left the cloud document " + (trash ? "out of" : "in") + " the Trash");
  }
  copy.trashed = trash;
  copy.version = record.value("version", std::int64_t{0});
  snapshots_[archive_key + ".json"] = trash ? Json(text_) : Json(nullptr);
}

void FileOperationScenario::answered(const Operation& operation, const Json& record) {
  ++answered_[operation.kind];
  std::vector<std::string> breaches;
  if (is_lifecycle(operation.kind)) {
    answered_lifecycle(operation, record, breaches);
    report(breaches, "after the " + operation.kind + " of " + operation.source);
    return;
  }
  const std::string what = "the " + operation.kind + " to " + operation.destination;
  if (record.value("path", "") != operation.destination || record.value("status", "") != "clean") {
    breaches.push_back(what + " answered a record that is not its clean destination: " + describe(record));
  }
  if (file_bytes(vault_ / operation.destination) != text_) {
    breaches.push_back(what + " left its destination without the page's text");
  }
  snapshots_[std::string(kDocument) + "-" + operation.key + ".json"] = text_;
  if (operation.kind == "move") {
    if (file_bytes(vault_ / operation.source)) {
      breaches.push_back(what + " left a file at its old path " + operation.source + " too");
    }
    moved_from_.insert(operation.source);
    current_ = operation.destination;
    version_ = record.value("version", std::int64_t{0});
  } else {
    if (file_bytes(vault_ / operation.source) != text_) breaches.push_back(what + " lost its source's text");
    copies_[operation.destination] = Copy{.document_id = record.value("documentId", ""),
                                          .version = record.value("version", std::int64_t{0})};
    version_ += 1;
  }
  report(breaches, "after " + what);
}

void FileOperationScenario::fire(const BridgeClient& client, std::mt19937_64& rng, const Cue& cue) {
  if (!connect(client)) return;
  if (!enrolled_ && (!enrol(client) || !enrolled_)) return;
  for (std::uint64_t calls = 1 + rng() % 3; calls > 0; --calls) {
    if (!pending_) {
      pending_ = next_operation(rng);
    } else {
      ++resumed_;
    }
    if (send(client, cue) != kAnswered) return;
  }
}

std::vector<std::string> FileOperationScenario::check_files() const {
  std::vector<std::string> breaches;
  const auto holds_text = [&](const std::string& relative) { return file_bytes(vault_ / relative) == text_; };
  const auto archived = [&](const std::string& name) {
    return file_bytes(vault_ / kRecovery / name) == text_;
  };
  const bool moving = pending_ && !is_lifecycle(pending_->kind);
  if (moving) {
    // Under way: at its source, at its destination or both, and never anything but the text.
    const bool somewhere = holds_text(pending_->source) || holds_text(pending_->destination);
    if (!somewhere) breaches.push_back("the page under " + pending_->kind + " is at neither of its paths");
  } else if (!holds_text(current_)) {
    breaches.push_back("the page lost its text at " + current_);
  }
  for (const auto& [path, copy] : copies_) {
    const bool under_way = pending_ && pending_->source == path;
    if (copy.kept) {
      if (file_bytes(vault_ / path) != copy.kept)
        breaches.push_back("the user's page at " + path + " changed");
    } else if (under_way && pending_->kind == "trash") {
      const std::string archive = pending_->document_id + "-" + pending_->key + ".md";
      if (!holds_text(path) && !archived(archive))
        breaches.push_back("the copy " + path + " under Trash is neither in place nor archived");
    } else if (copy.trashed && !under_way && file_bytes(vault_ / path)) {
      breaches.push_back("the trashed copy " + path + " holds a page again");
    } else if (!copy.trashed && !holds_text(path)) {
      breaches.push_back("the copy " + path + " lost its text");
    }
    if (copy.trashed && !archived(copy.archive))
      breaches.push_back("the Trash archive of " + path + " lost the page's text");
  }
  for (const auto& old : moved_from_) {
    if (file_bytes(vault_ / old)) breaches.push_back("the old path " + old + " of a move holds a file again");
  }
  for (const char* folder : {"rich", "copies"}) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(vault_ / folder, ec)) {
      const std::string name = entry.path().filename();
      if (name.starts_with(".")) continue;  // a journal temporary a kill left
      const std::string relative = std::string(folder) + "/" + name;
      const auto copy = copies_.find(relative);
      if (copy != copies_.end() && copy->second.kept) continue;  // the user's own, checked above
      if (file_bytes(entry.path()) != text_) breaches.push_back(relative + " is torn");
    }
  }
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(vault_ / kRecovery, ec)) {
    const std::string name = entry.path().filename();
    if (name.ends_with(".md") && file_bytes(entry.path()) != text_) {
      breaches.push_back("the operation archive " + name + " does not hold the page's text");
    }
    if (const auto expected = snapshots_.find(name); expected != snapshots_.end()) {
      const Json snapshot = Json::parse(read_text(entry.path()), nullptr, false);
      if (!snapshot.is_object() || snapshot.value("localMarkdown", Json()) != expected->second) {
        breaches.push_back("the recovery snapshot " + name + " is not whole");
      }
    }
  }
  for (const auto& [name, markdown] : snapshots_) {
    if (!fs::exists(vault_ / kRecovery / name))
      breaches.push_back("the recovery snapshot " + name + " is gone");
  }
  for (auto& breach : convergence::check_databases(vault_)) breaches.push_back(std::move(breach));
  return breaches;
}

void FileOperationScenario::note_cut() {
  if (!pending_ || !is_lifecycle(pending_->kind)) return;
  const Operation& operation = *pending_;
  const fs::path snapshot = vault_ / kRecovery / (operation.document_id + "-" + operation.key + ".json");
  const bool page = file_bytes(vault_ / operation.source).has_value();
  std::string where;
  if (!fs::exists(snapshot)) {
    where = "no snapshot";
  } else if (!Json::parse(read_text(snapshot), nullptr, false).is_object()) {
    where = "a torn snapshot";
  } else if (operation.kind == "trash") {
    const bool archive =
        fs::exists(vault_ / kRecovery / (operation.document_id + "-" + operation.key + ".md"));
    where = !archive ? "the snapshot, no archive" : page ? "the archive beside the page" : "the page removed";
  } else {
    bool temporary = false;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(vault_ / "copies", ec))
      temporary = temporary || entry.path().filename().string().starts_with(".noteloom-restore-");
    where = page        ? "the page created"
            : temporary ? "the snapshot and a temporary page"
                        : "the snapshot, no page";
  }
  ++cuts_[operation.kind + " cut at " + where];
}

void FileOperationScenario::occupy_restore_path() {
  if (!pending_ || pending_->kind != "restore" || pending_->occupied) return;
  // A whole snapshot and no page: the kill came after begin, so the finish meets the user's page.
  const fs::path snapshot = vault_ / kRecovery / (pending_->document_id + "-" + pending_->key + ".json");
  if (file_bytes(vault_ / pending_->source) || !Json::parse(read_text(snapshot), nullptr, false).is_object())
    return;
  if (++restore_cuts_ % 2 == 0) return;
  const std::string page = "# My own page\n\nWritten where a restore had not yet put its page.\n";
  write_text(vault_ / pending_->source, page);
  copies_.at(pending_->source).kept = page;
  pending_->occupied = true;
}

void FileOperationScenario::report(const std::vector<std::string>& breaches, const std::string& when) {
  for (const auto& breach : breaches) ADD_FAILURE() << "Seed " << seed_ << ", " << when << ": " << breach;
  breaches_ += static_cast<int>(breaches.size());
}

void FileOperationScenario::check(const BridgeClient&, int round) {
  ++checks_;
  report(check_files(), "after the kill of round " + std::to_string(round));
  note_cut();
  occupy_restore_path();
}

void FileOperationScenario::finish_and_check(const fs::path& executable, const fs::path& work) {
  BridgeProcess bridge(executable, work, kFinishToken);
  bridge.start();
  const BridgeClient client(bridge.port(), kFinishToken);
  ASSERT_TRUE(connect(client)) << "Seed " << seed_ << ": the last bridge could not resume the session.";
  if (pending_) {
    ++resumed_;
    const bool occupied = pending_->occupied;
    EXPECT_EQ(send(client, [](std::chrono::microseconds) {}), occupied ? kRefused : kAnswered);
  }
  report(check_files(), "once the last operation was resumed");
  for (const char* kind : {"copy", "move", "trash", "restore"}) {
    EXPECT_GT(answered_[kind], 0) << "Seed " << seed_ << ": no " << kind << " was ever answered.";
  }
  bridge.kill_hard();
}

std::string FileOperationScenario::summary() const {
  const auto count = [&](const char* kind) {
    const auto found = answered_.find(kind);
    return found == answered_.end() ? 0 : found->second;
  };
  char line[400];
  std::snprintf(line, sizeof line,
                "file operation scenario: %d calls sent; answered: %d copies, %d moves, %d Trash, %d "
                "restores; %d lost, %d resumed with the same key, %d "
                "restores met the user's page; typical %.1f ms; %d checks after restarts, %d breaches\n",
                sent_, count("copy"), count("move"), count("trash"), count("restore"), lost_, resumed_,
                occupied_, typical_.count() / 1000.0, checks_, breaches_);
  std::string text = line;
  for (const auto& [cut, times] : cuts_) text += "  " + cut + " (" + std::to_string(times) + "x)\n";
  for (const auto& [error, times] : errors_)
    text += "  error (" + std::to_string(times) + "x): " + error + "\n";
  return text;
}

}  // namespace noteloom::testing
