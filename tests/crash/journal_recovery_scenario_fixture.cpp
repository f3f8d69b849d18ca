/*
 * Drives one page through adoptions and recoveries, and remembers enough about each call to judge
 * what a kill left. fire connects, enrols once, finishes an interrupted call and only then starts
 * new ones; check runs after a restart and reads the disk directly. The two meet in interrupted_,
 * which send sets before a call and clears once it is answered, and in kept_, which gathers each
 * page text a recovery was about to replace. A false return from the calling methods mostly means
 * that the round must end, while breaches are reported as test failures and counted.
 */
#include "crash/journal_recovery_scenario.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <system_error>

#include "crash/scenario_support.h"
#include "fake_cloud/document_service.h"
#include "fake_cloud/live_scripts.h"
#include "lib/sha256_hex.h"
#include "support/file_text.h"

namespace noteloom::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kEmail = "crash-journal@example.test";
constexpr const char* kPassword = "crash-journal-pass-93b1";
constexpr const char* kPage = "rich/r.md";
constexpr const char* kDocument = "6c2b8d0e-1f3a-4b5c-9d7e-0a1b2c3d4e5f";
// Indexed by Kind, so the order must follow kAdopt, kRecover.
constexpr const char* kKindNames[] = {"document_bundle_adopt", "document_bundle_recover"};
// This and the next text are compared whole with the reply in repeat, so a change in the bridge's
// wording turns an expected refusal into a breach.
constexpr const char* kNewerDraft =
    "other: A newer local draft was kept; review before loading the saved revision.";
constexpr const char* kSourceChanged =
    "other: The local recovery source changed. Review both versions again.";

fs::path recovery_folder(const fs::path& vault) { return vault / ".noteloom" / "document-recovery"; }

// The page's stored record as the journal holds it, read behind the bridge's back; null when there
// is none.
Json stored_record(const fs::path& vault) {
  sqlite3* db = nullptr;
  Json record;
  const fs::path file = vault / ".noteloom" / "document-bundles.db";
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    // The bridge may hold the database locked, so a read waits up to 5 seconds before it gives up.
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT payload FROM document_bundles WHERE path=?", -1, &stmt, nullptr) ==
        SQLITE_OK) {
      // SQLITE_STATIC makes SQLite use the pointer without copying, which is fine for a constant
      // that outlives the statement.
      sqlite3_bind_text(stmt, 1, kPage, -1, SQLITE_STATIC);
      if (sqlite3_step(stmt) == SQLITE_ROW)
        record = Json::parse(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    }
    // Also reached when the prepare failed; stmt is then null and finalizing it does nothing.
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return record;
}

}  // namespace

JournalRecoveryScenario::JournalRecoveryScenario(FakeCloud& cloud, fs::path vault, std::uint64_t seed)
    : cloud_(cloud), vault_(std::move(vault)), seed_(seed) {
  owner_id_ = cloud_.add_account({.email = kEmail, .password = kPassword, .name = "Crash Journal"});
  // No live frames: the only cloud requests are the scenario's own.
  cloud_.script_live({{.answer = FakeLiveScript::Answer::kNoAnswer}});
  // A generator of its own for the first text, so the one passed to fire is not advanced here.
  std::mt19937_64 rng(seed);
  const std::string text = compose("enrolled", rng);
  fs::create_directories(vault_ / "rich");
  // Made up front, so both folders named by watched_folders exist before the first round.
  fs::create_directories(recovery_folder(vault_));
  // The page and the fake's document start with the same text, so enrolment begins with nothing to
  // reconcile.
  write_text(vault_ / kPage, text);
  cloud_.add_page(kEmail, {.path = kPage, .content = text, .document_id = kDocument});
}

std::vector<fs::path> JournalRecoveryScenario::watched_folders() const {
  return {vault_ / "rich", recovery_folder(vault_)};
}

// The running number in the heading makes each text differ from all earlier ones, so a page or
// recovery file can be matched to exactly one write. Short texts have 1 to 12 lines, long ones 500
// to 2499.
std::string JournalRecoveryScenario::compose(const char* writer, std::mt19937_64& rng) {
  std::string text = "# " + std::string(writer) + " #" + std::to_string(++writes_) + "\n\n";
  // Mostly short pages; one in four long enough that writing it takes a while.
  const std::uint64_t lines = rng() % 4 == 0 ? 500 + rng() % 2000 : 1 + rng() % 12;
  for (std::uint64_t line = 0; line < lines; ++line) {
    text += "Line " + std::to_string(line) + " of write " + std::to_string(writes_) + ": " +
            std::to_string(rng()) + "\n";
  }
  return text;
}

std::string JournalRecoveryScenario::page_text() const { return read_text(vault_ / kPage); }

Json JournalRecoveryScenario::page_args() const {
  return Json{{"vaultPath", vault_.string()}, {"expectedActor", owner_id_}, {"path", kPage}};
}

bool JournalRecoveryScenario::connect(const BridgeClient& client) {
  return resume_or_sign_in(client, {vault_, kEmail, kPassword, cloud_.base_url()},
                           "Seed " + std::to_string(seed_));
}

// enrolled_ outlives restarts of the bridge. A lost open leaves it false, so the next round asks
// again with the page's text as it is then.
bool JournalRecoveryScenario::enrol(const BridgeClient& client) {
  if (enrolled_) return true;
  Json args = page_args();
  args["expectedContent"] = page_text();
  const BridgeReply opened = client.call("document_bundle_open", args);
  if (opened.outcome == BridgeReply::kLost) return false;
  if (opened.outcome == BridgeReply::kError) {
    ADD_FAILURE() << "Seed " << seed_ << ": document_bundle_open failed: " << opened.text;
    return false;
  }
  enrolled_ = true;
  return true;
}

// None covers both a lost bridge and a bad answer, but only the bad answer counts as a breach;
// callers stop in either case.
std::optional<Json> JournalRecoveryScenario::status(const BridgeClient& client) {
  const BridgeReply reply = client.call("document_bundle_status", page_args());
  if (reply.outcome == BridgeReply::kLost) return std::nullopt;
  if (reply.outcome == BridgeReply::kError || !reply.value.is_object()) {
    ADD_FAILURE() << "Seed " << seed_ << ": document_bundle_status answered " << reply.text
                  << reply.value.dump();
    ++breaches_;
    return std::nullopt;
  }
  return reply.value;
}

bool JournalRecoveryScenario::adopt(const BridgeClient& client, std::mt19937_64& rng, const Cue& cue) {
  const std::string cloud_text = compose("adopted", rng);
  // Saved before the call, because the arguments name only the document and not the text that is
  // expected to arrive.
  cloud_.documents().save(kDocument, cloud_text);
  const std::string before = page_text();
  Json args = page_args();
  args["documentId"] = kDocument;
  args["expectedHash"] = sha256_hex(before);
  return send(client, Call{kAdopt, std::move(args), before, cloud_text}, cue);
}

bool JournalRecoveryScenario::recover(const BridgeClient& client, std::mt19937_64& rng, const Cue& cue) {
  Json stage = page_args();
  stage["content"] = compose("draft", rng);
  stage["metadata"] = {{"title", "r"}};
  stage["idempotencyKey"] = random_uuid(rng);
  // Sent without a cue and not noted in interrupted_. If the bridge is lost here, the next round
  // reads the status and chooses its call from that.
  const BridgeReply staged = client.call("document_bundle_stage", stage);
  if (staged.outcome == BridgeReply::kLost) return false;
  // A refused draft is only tallied; the recovery below still goes ahead with whatever the record
  // holds.
  if (staged.outcome == BridgeReply::kError) ++errors_["document_bundle_stage: " + staged.text];
  if (staged.outcome == BridgeReply::kOk) ++stages_;

  const std::string cloud_text = compose("cloud", rng);
  cloud_.documents().save(kDocument, cloud_text);
  // Read after staging, so that expectedVersion is the version the record has now and not the one
  // before the draft.
  const auto record = status(client);
  if (!record) return false;
  const std::string before = page_text();
  Json args = page_args();
  args["expectedVersion"] = (*record)["version"];
  args["expectedDiskHash"] = sha256_hex(before);
  // Noted before sending, since the kill can come at any moment of the call and check must already
  // know that this text may not vanish.
  kept_.insert(before);
  return send(client, Call{kRecover, std::move(args), before, cloud_text}, cue);
}

bool JournalRecoveryScenario::send(const BridgeClient& client, Call call, const Cue& cue) {
  Tally& tally = tallies_[call.kind];
  ++tally.sent;
  // Set before the call goes out and left in place when the reply is lost; check and repeat work
  // from it after the restart.
  interrupted_ = call;
  const BridgeReply reply = client.call(kKindNames[call.kind], call.args, [&] { cue({}); });
  if (reply.outcome == BridgeReply::kLost) {
    ++tally.lost;
    return false;
  }
  interrupted_.reset();
  if (reply.outcome == BridgeReply::kError) {
    ADD_FAILURE() << "Seed " << seed_ << ": " << kKindNames[call.kind] << " failed: " << reply.text;
    ++breaches_;
    // True despite the error: the bridge still answers, so the round can go on.
    return true;
  }
  ++tally.ok;
  expect_finished(client, call, "after an answered call");
  return true;
}

void JournalRecoveryScenario::expect_finished(const BridgeClient& client, const Call& call,
                                              const std::string& when) {
  const std::string name = kKindNames[call.kind];
  const std::string page = page_text();
  if (page != call.cloud) {
    ADD_FAILURE() << "Seed " << seed_ << ", " << when << ": " << name
                  << " left the page without the cloud's text.";
    ++breaches_;
  }
  const auto record = status(client);
  // The bridge was lost or the status failed; the page itself has already been judged above.
  if (!record) return;
  // All four must agree: no pending work, the cloud's text as the revision, and a disk hash that
  // matches that same text.
  const bool clean = (*record)["status"] == "clean" && (*record)["pending"].is_null() &&
                     (*record)["revision"].value("content", "") == call.cloud &&
                     (*record)["diskHash"] == sha256_hex(call.cloud);
  if (!clean) {
    ADD_FAILURE() << "Seed " << seed_ << ", " << when << ": " << name
                  << " left the record not clean at the cloud's revision: " << record->dump().substr(0, 400);
    ++breaches_;
  }
}

bool JournalRecoveryScenario::repeat(const BridgeClient& client, const std::string& when) {
  // Needs interrupted_ to be set. It is copied because the member is reset or replaced below while
  // the first call is still needed.
  const Call call = *interrupted_;
  Tally& tally = tallies_[call.kind];
  ++tally.repeated;
  const std::string name = kKindNames[call.kind];
  BridgeReply reply = client.call(name, call.args);
  if (reply.outcome == BridgeReply::kLost) return false;
  if (reply.outcome == BridgeReply::kError) {
    // The first attempt got further than its arguments: the record's version is raised (recover)
    // or the cloud's text landed on the page (adopt). Read both again and ask once more.
    const bool expected = call.kind == kAdopt ? reply.text == kNewerDraft : reply.text == kSourceChanged;
    if (!expected) {
      interrupted_.reset();
      ADD_FAILURE() << "Seed " << seed_ << ", " << when << ": the repeated " << name
                    << " failed: " << reply.text;
      ++breaches_;
      return true;
    }
    // Keeps the cloud text of the first call, which is still the latest: fire saves no new
    // revision until repeat has returned.
    Call again = call;
    again.before = page_text();
    if (call.kind == kAdopt) {
      again.args["expectedHash"] = sha256_hex(again.before);
    } else {
      const auto record = status(client);
      // interrupted_ still holds the first call here, so the next round starts over with its
      // arguments.
      if (!record) return false;
      again.args["expectedVersion"] = (*record)["version"];
      again.args["expectedDiskHash"] = sha256_hex(again.before);
      // The second request may snapshot a different page text than the first, for example the
      // cloud's own once that has landed, and its file must not count as unasked for.
      kept_.insert(again.before);
    }
    ++tally.finished_by_a_second_call;
    // From here a kill is judged against the page as this second request found it, and the next
    // round repeats these newer arguments.
    interrupted_ = again;
    reply = client.call(name, again.args);
    if (reply.outcome == BridgeReply::kLost) return false;
  }
  interrupted_.reset();
  if (reply.outcome != BridgeReply::kOk) {
    ADD_FAILURE() << "Seed " << seed_ << ", " << when << ": the repeated " << name
                  << " did not finish: " << reply.text;
    ++breaches_;
    return true;
  }
  expect_finished(client, call, when);
  return true;
}

void JournalRecoveryScenario::check_recovery_files(const std::string& when,
                                                   const std::optional<std::string>& next) {
  std::map<fs::path, std::string> whole, torn;
  std::set<std::string> kept_in_files;
  std::error_code ec;
  // With the error code, a folder that cannot be opened gives an empty loop instead of an
  // exception.
  for (const auto& entry : fs::directory_iterator(recovery_folder(vault_), ec)) {
    const std::string text = read_text(entry.path());
    // Broken JSON gives a discarded value rather than an exception; it is not an object, so the
    // file falls to the torn ones.
    const Json parsed = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_object() && parsed.contains("bundle") &&
        parsed.value("localMarkdown", Json()).is_string()) {
      whole[entry.path()] = text;
      kept_in_files.insert(parsed["localMarkdown"].get<std::string>());
      if (!kept_.contains(parsed["localMarkdown"].get<std::string>())) {
        ADD_FAILURE() << "Seed " << seed_ << ", " << when << ": the recovery file " << entry.path().filename()
                      << " holds a text no recovery was asked for.";
        ++breaches_;
      }
    } else {
      torn[entry.path()] = text;
    }
  }
  for (const auto& [path, text] : torn) {
    // An empty file is the start of any text, so it passes as soon as there is one whole file or
    // an expected next one, and is a breach when there is neither.
    bool start_of_another = next && next->starts_with(text);
    for (const auto& [other, whole_text] : whole) start_of_another |= whole_text.starts_with(text);
    if (!start_of_another) {
      ADD_FAILURE() << "Seed " << seed_ << ", " << when << ": the recovery file " << path.filename()
                    << " is neither whole nor the start of a whole one.";
      ++breaches_;
    }
  }
  // Assigned and not added up, because torn files can stay in the folder and would be counted
  // again at each check.
  torn_files_ = static_cast<int>(torn.size());
  // A recovery the kill cut short before its file leaves the text on the page until it is sent again.
  const std::string page = page_text();
  // kept_ is never emptied, so a recovery file that disappears many rounds later is still noticed.
  for (const auto& text : kept_) {
    if (!kept_in_files.contains(text) && text != page) {
      ADD_FAILURE() << "Seed " << seed_ << ", " << when
                    << ": a text given up for the cloud's is in no recovery file: " << text.substr(0, 60);
      ++breaches_;
    }
  }
}

void JournalRecoveryScenario::fire(const BridgeClient& client, std::mt19937_64& rng, const Cue& cue) {
  if (!connect(client) || !enrol(client)) return;
  // Comes before any new call, because send would overwrite interrupted_ and a new revision would
  // change what the repeated call brings.
  if (interrupted_ && !repeat(client, "when the interrupted call was sent again")) return;
  for (std::uint64_t calls = 1 + rng() % 3; calls > 0; --calls) {
    const auto record = status(client);
    if (!record) return;
    // Adoption refuses a record with local work; such a record (a stage the kill cut short) is
    // recovered instead.
    const bool adoptable = (*record)["status"] == "clean" && (*record)["pending"].is_null();
    // The coin is tossed only for an adoptable record; any other goes to recovery without using up
    // a random number.
    const bool sent = adoptable && rng() % 2 == 0 ? adopt(client, rng, cue) : recover(client, rng, cue);
    if (!sent) return;
  }
}

void JournalRecoveryScenario::check(const BridgeClient&, int round) {
  ++checks_;
  const std::string when = "after the kill of round " + std::to_string(round);
  if (interrupted_) {
    const std::string page = page_text();
    // Both texts are compared whole, so a page that is cut short or mixes the two matches neither.
    if (page != interrupted_->before && page != interrupted_->cloud) {
      ADD_FAILURE() << "Seed " << seed_ << ", " << when << ": the page of an interrupted "
                    << kKindNames[interrupted_->kind] << " holds neither its earlier text nor the cloud's.";
      ++breaches_;
    }
  }
  // A recovery file the kill tore is the start of the one the repeated call will write: the record
  // and page it snapshots have not changed since.
  std::optional<std::string> next;
  if (interrupted_ && interrupted_->kind == kRecover) {
    // Compared byte by byte as a prefix, so the key names, the indent of 2 and the replacement of
    // invalid UTF-8 must match what the bridge writes; otherwise a harmless torn file is reported.
    next = Json{{"bundle", stored_record(vault_)}, {"localMarkdown", page_text()}}.dump(
        2, ' ', false, Json::error_handler_t::replace);
  }
  check_recovery_files(when, next);
}

std::string JournalRecoveryScenario::summary() const {
  std::string text = "journal recovery scenario: " + std::to_string(stages_) + " drafts staged\n";
  for (int kind = 0; kind < kKindCount; ++kind) {
    const Tally& tally = tallies_[kind];
    char line[240];
    std::snprintf(line, sizeof line,
                  "  %s: %d sent, %d answered, %d lost and sent again after the restart (%d of them "
                  "finished by a second call with the record's and page's state)\n",
                  kKindNames[kind], tally.sent, tally.ok, tally.repeated, tally.finished_by_a_second_call);
    text += line;
  }
  // Only refused drafts are entered here; errors of the other calls are test failures.
  for (const auto& [error, count] : errors_)
    text += "  error (" + std::to_string(count) + "x): " + error + "\n";
  text += "  " + std::to_string(kept_.size()) + " texts kept in recovery files, " +
          std::to_string(torn_files_) + " torn recovery files, " + std::to_string(checks_) +
          " checks after restarts, " + std::to_string(breaches_) + " breaches\n";
  return text;
}

}  // namespace noteloom::testing
