#include "crash/sync_pass_scenario.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <system_error>

#include "crash/bridge_process.h"
#include "crash/scenario_support.h"
#include "support/file_text.h"

namespace noteloom::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kEmail = "crash-sync@example.test";
constexpr const char* kPassword = "crash-sync-pass-41f7";
constexpr const char* kSettleToken = "crash-settle-token";
// The page the rich editor saves through the journal, and its document at the service.
constexpr const char* kRichPage = "rich/r0.md";
constexpr const char* kRichDocument = "7d3c9a1e-2b4f-4c6d-8e0a-1f2b3c4d5e6f";
constexpr int kStagesBeforeRevisions = 8;
// How many pages of each kind the writers pick from: few, so that they meet on the same pages.
constexpr int kLocalPages = 4, kSharedPages = 4, kCloudPages = 3, kMovingPages = 3, kAttachments = 2;
// Passes once the rounds are over: each pass pulls the events of the one before it, so a vault in
// step settles within a few; more means the passes keep finding work.
constexpr int kSettlePasses = 12;

std::string numbered(const char* stem, std::uint64_t index, const char* extension) {
  return stem + std::to_string(index) + extension;
}

std::string local_page(std::mt19937_64& rng) { return numbered("local/p", rng() % kLocalPages, ".md"); }
std::string shared_page(std::mt19937_64& rng) { return numbered("shared/s", rng() % kSharedPages, ".md"); }
std::string cloud_page(std::mt19937_64& rng) { return numbered("cloud/c", rng() % kCloudPages, ".md"); }
std::string attachment(std::mt19937_64& rng) { return numbered("_assets/a", rng() % kAttachments, ".bin"); }

// True when a report found nothing to do: no event pulled, nothing pushed or applied, no conflict
// and no error line.
// Whether a pass found nothing to do after `previous`: it changed nothing, and its error lines are
// the previous pass's (a rich page in conflict is named by every pass until the user recovers it).
bool quiet(const Json& report, const Json& previous) {
  for (const char* count : {"pulled", "pushed", "deleted_remote", "applied_remote"}) {
    if (report.value(count, 1) != 0) return false;
  }
  const Json errors = report.value("errors", Json::array());
  return report.value("conflicts", Json::array()).empty() &&
         (errors.empty() || errors == previous.value("errors", Json::array()));
}

}  // namespace

SyncPassScenario::SyncPassScenario(FakeCloud& cloud, fs::path vault, fs::path scratch, std::uint64_t seed)
    : cloud_(cloud), vault_(std::move(vault)), scratch_(std::move(scratch)), seed_(seed) {
  owner_id_ = cloud_.add_account({.email = kEmail, .password = kPassword, .name = "Crash Driver"});
  token_ = cloud_.issue_device_token(kEmail, "crash-checker");
  std::mt19937_64 rng(seed);
  for (int i = 0; i < kSharedPages; ++i) {
    const std::string path = numbered("shared/s", i, ".md");
    const std::string text = compose("cloud", path, rng);
    history_.produced[path].insert(text);
    cloud_.add_page(kEmail, {.path = path, .content = text});
  }
  for (int i = 0; i < kLocalPages; ++i) {
    const std::string path = numbered("local/p", i, ".md");
    write_directly(path, compose("local", path, rng));
  }
  write_directly(moving_page(0), compose("local", moving_page(0), rng));
  // The rich page starts the same on both sides, linked to its document, as a restored vault has it.
  const std::string rich = compose("rich", kRichPage, rng);
  write_directly(kRichPage, rich);
  cloud_.add_page(kEmail, {.path = kRichPage, .content = rich, .document_id = kRichDocument});
}

std::string SyncPassScenario::compose(const char* writer, const std::string& path, std::mt19937_64& rng) {
  std::string text = "# " + std::string(writer) + " " + path + " #" + std::to_string(++writes_) + "\n\n";
  // Mostly short pages; one in four long enough that writing and hashing it take a while.
  const std::uint64_t lines = rng() % 4 == 0 ? 200 + rng() % 1000 : 1 + rng() % 12;
  for (std::uint64_t line = 0; line < lines; ++line) {
    text += "Line " + std::to_string(line) + " of write " + std::to_string(writes_) + ": " +
            std::to_string(rng()) + "\n";
  }
  return text;
}

// As an editor saves: the whole text into a scratch file, then a rename over the page, so a pass
// never reads half of it (other programs' torn saves are not what this driver looks for).
void SyncPassScenario::write_directly(const std::string& path, const std::string& text) {
  const fs::path scratch = scratch_ / "page.tmp";
  write_text(scratch, text);
  fs::create_directories((vault_ / path).parent_path());
  fs::rename(scratch, vault_ / path);
  history_.produced[path].insert(text);
  history_.last_local[path] = text;
}

void SyncPassScenario::moved_folder(const std::string& from, const std::string& to) {
  const std::string prefix = from + "/";
  const auto moved = [&](const std::string& path) { return to + "/" + path.substr(prefix.size()); };
  std::map<std::string, std::set<std::string>> produced;
  for (const auto& [path, versions] : history_.produced) {
    if (path.starts_with(prefix)) produced[moved(path)].insert(versions.begin(), versions.end());
  }
  for (auto& [path, versions] : produced) history_.produced[path].merge(versions);
  for (auto it = history_.last_local.begin(); it != history_.last_local.end();) {
    if (!it->first.starts_with(prefix)) {
      ++it;
      continue;
    }
    std::string text = std::move(it->second);
    const std::string path = moved(it->first);
    it = history_.last_local.erase(it);
    history_.last_local[path] = std::move(text);
  }
  moving_folder_ = to;
}

bool SyncPassScenario::connect(const BridgeClient& client) {
  return resume_or_sign_in(client, {vault_, kEmail, kPassword, cloud_.base_url()},
                           "Seed " + std::to_string(seed_));
}

bool SyncPassScenario::rich_stage(const BridgeClient& client, std::mt19937_64& rng) {
  if (!rich_enrolled_) {
    const auto on_disk = file_bytes(vault_ / kRichPage);
    if (!on_disk) return true;
    const BridgeReply opened = client.call("document_bundle_open", {{"vaultPath", vault_.string()},
                                                                    {"expectedActor", owner_id_},
                                                                    {"path", kRichPage},
                                                                    {"expectedContent", *on_disk}});
    if (opened.outcome == BridgeReply::kLost) return false;
    if (opened.outcome == BridgeReply::kError) {
      ++errors_["document_bundle_open: " + opened.text];
      return true;
    }
    rich_enrolled_ = true;
    return true;
  }
  const std::string text = compose("rich", kRichPage, rng);
  history_.produced[kRichPage].insert(text);
  pending_page_ = PendingPage{kRichPage, text};
  const BridgeReply staged = client.call("document_bundle_stage", {{"vaultPath", vault_.string()},
                                                                   {"expectedActor", owner_id_},
                                                                   {"path", kRichPage},
                                                                   {"content", text},
                                                                   {"metadata", {{"title", "r0"}}},
                                                                   {"idempotencyKey", random_uuid(rng)}});
  if (staged.outcome == BridgeReply::kLost) {
    ++lost_writes_;
    return false;
  }
  pending_page_.reset();
  if (staged.outcome == BridgeReply::kError) {
    ++errors_["document_bundle_stage: " + staged.text];
    return true;
  }
  // A stage that found the page changed keeps its text in the journal and leaves the page alone.
  if (staged.value.value("status", "") == "pending") {
    history_.last_local[kRichPage] = text;
    ++rich_stages_;
  } else {
    ++rich_conflicts_;
  }
  return true;
}

bool SyncPassScenario::local_edit(const BridgeClient& client, std::mt19937_64& rng) {
  const std::uint64_t pick = rng() % 11;
  if (pick == 10) return rich_stage(client, rng);
  if (pick <= 2) {
    const std::string path = pick == 0   ? shared_page(rng)
                             : pick == 1 ? local_page(rng)
                                         : moving_page(rng() % kMovingPages);
    write_directly(path, compose("local", path, rng));
    ++local_direct_;
    return true;
  }
  if (pick == 3) {
    const std::string path = local_page(rng);
    std::error_code ec;
    if (fs::remove(vault_ / path, ec)) {
      history_.last_local.erase(path);
      ++local_deletes_;
    }
    return true;
  }
  if (pick == 4) {
    const std::string to = "moving/f" + std::to_string(++writes_);
    pending_rename_ = PendingRename{moving_folder_, to};
    const BridgeReply reply = client.call(
        "rename_folder", {{"vaultPath", vault_.string()}, {"oldPath", moving_folder_}, {"newPath", to}});
    if (reply.outcome == BridgeReply::kLost) {
      ++renames_lost_;
      return false;
    }
    pending_rename_.reset();
    // Refused while the folder's previous move waits for a pass, for one.
    if (reply.outcome == BridgeReply::kError) {
      ++errors_["rename_folder: " + reply.text];
      return true;
    }
    moved_folder(moving_folder_, to);
    ++renames_;
    return true;
  }
  const std::string path = pick <= 6   ? shared_page(rng)
                           : pick <= 8 ? local_page(rng)
                                       : moving_page(rng() % kMovingPages);
  const std::string text = compose("local", path, rng);
  history_.produced[path].insert(text);
  pending_page_ = PendingPage{path, text};
  const BridgeReply reply =
      client.call("write_page", {{"vaultPath", vault_.string()}, {"pagePath", path}, {"content", text}});
  if (reply.outcome == BridgeReply::kLost) {
    ++lost_writes_;
    return false;
  }
  pending_page_.reset();
  if (reply.outcome == BridgeReply::kError) {
    ADD_FAILURE() << "Seed " << seed_ << ": write_page " << path << " failed: " << reply.text;
    return true;
  }
  history_.last_local[path] = text;
  ++bridge_writes_;
  return true;
}

void SyncPassScenario::cloud_change(std::mt19937_64& rng) {
  const std::uint64_t pick = rng() % 9;
  if (pick == 8) {
    // Another device saves the rich page's document: the journal pass meets a newer revision. Not
    // before the page is enrolled, which needs both sides to hold the same text, nor before a few
    // rich saves went through: a revision that meets a staged save leaves the page in conflict,
    // which refuses every later save.
    if (!rich_enrolled_ || rich_stages_ < kStagesBeforeRevisions) return;
    const std::string text = compose("revision", kRichPage, rng);
    history_.produced[kRichPage].insert(text);
    cloud_.documents().save(kRichDocument, text);
    ++cloud_revisions_;
    return;
  }
  if (pick <= 3) {
    const std::string path = pick <= 1 ? shared_page(rng) : cloud_page(rng);
    const std::string text = compose("cloud", path, rng);
    history_.produced[path].insert(text);
    cloud_.add_page(kEmail, {.path = path, .content = text});
    ++cloud_writes_;
    return;
  }
  if (pick == 4) {
    const std::string path = attachment(rng);
    const std::string bytes = compose("cloud", path, rng);
    history_.produced[path].insert(bytes);
    cloud_.add_file(kEmail, path, bytes, "application/octet-stream");
    ++cloud_writes_;
    return;
  }
  const std::string path = pick == 5 ? shared_page(rng) : pick == 6 ? cloud_page(rng) : attachment(rng);
  const Json items = cloud_.vault(kEmail)[pick == 7 ? "files" : "pages"];
  if (!items.contains(path)) return;
  cloud_.push_change(kEmail, {.op = "delete", .path = path});
  ++cloud_deletes_;
}

bool SyncPassScenario::pass(const BridgeClient& client, std::mt19937_64& rng, const Cue& cue) {
  const Pass kind = rng() % 5 == 0 ? kLinkExisting : kSyncNow;
  PassTally& tally = passes_[kind];
  ++tally.sent;
  const auto sent = Clock::now();
  const BridgeReply reply =
      kind == kSyncNow
          ? client.call("sync_now", Json::object(), [&] { cue(tally.typical); })
          : client.call("sync_link_existing", {{"vaultPath", vault_.string()}}, [&] { cue(tally.typical); });
  if (reply.outcome == BridgeReply::kLost) {
    ++tally.lost;
    return false;
  }
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - sent);
  const int answered = tally.ok + tally.failed;
  tally.typical = (tally.typical * answered + took) / (answered + 1);
  if (reply.outcome == BridgeReply::kError) {
    ++tally.failed;
    ++errors_[reply.text];
    return true;
  }
  ++tally.ok;
  for (const auto& line : reply.value.value("errors", Json::array())) ++errors_[line.get<std::string>()];
  return true;
}

void SyncPassScenario::fire(const BridgeClient& client, std::mt19937_64& rng, const Cue& cue) {
  if (!connect(client)) return;
  const std::uint64_t cycles = 1 + rng() % 3;
  for (std::uint64_t cycle = 0; cycle < cycles; ++cycle) {
    for (std::uint64_t edits = rng() % 4; edits > 0; --edits) {
      if (!local_edit(client, rng)) return;
    }
    for (std::uint64_t changes = rng() % 4; changes > 0; --changes) cloud_change(rng);
    if (!pass(client, rng, cue)) return;
  }
}

void SyncPassScenario::report(const std::vector<std::string>& breaches, const std::string& when) {
  for (const auto& breach : breaches) ADD_FAILURE() << "Seed " << seed_ << ", " << when << ": " << breach;
  breaches_ += static_cast<int>(breaches.size());
}

void SyncPassScenario::check(const BridgeClient&, int round) {
  ++checks_;
  // A lost write_page left the old page or the new one: either is what the user last wrote.
  if (pending_page_) {
    const convergence::VaultFiles files = convergence::read_vault(vault_);
    bool landed = file_bytes(vault_ / pending_page_->path) == pending_page_->text;
    for (const auto& [copy, bytes] : files.copies) landed = landed || bytes == pending_page_->text;
    if (landed) {
      history_.last_local[pending_page_->path] = pending_page_->text;
      ++lost_writes_landed_;
    }
    pending_page_.reset();
  }
  // A lost rename_folder is one rename of the folder: it happened or it did not.
  if (pending_rename_) {
    std::error_code ec;
    if (!fs::exists(vault_ / pending_rename_->from, ec) && fs::exists(vault_ / pending_rename_->to, ec))
      moved_folder(pending_rename_->from, pending_rename_->to);
    pending_rename_.reset();
  }
  const std::string when = "after the kill of round " + std::to_string(round);
  report(convergence::check_whole(convergence::read_vault(vault_), history_), when);
  report(convergence::check_databases(vault_), when);
}

void SyncPassScenario::settle_and_check(const fs::path& executable, const fs::path& work) {
  BridgeProcess bridge(executable, work, kSettleToken);
  bridge.start();
  const BridgeClient client(bridge.port(), kSettleToken);
  ASSERT_TRUE(connect(client)) << "Seed " << seed_ << ": the settling bridge could not resume the session.";
  bool settled = false;
  Json last = Json::object();
  for (int attempt = 0; attempt < kSettlePasses && !settled; ++attempt) {
    const BridgeReply reply = client.call("sync_now", Json::object());
    ASSERT_EQ(reply.outcome, BridgeReply::kOk)
        << "Seed " << seed_ << ": a settling pass failed: " << reply.text;
    settled = quiet(reply.value, last);
    last = reply.value;
  }
  EXPECT_TRUE(settled) << "Seed " << seed_ << ": passes still found work after " << kSettlePasses
                       << " of them; the last report: " << last.dump();
  report(convergence::check_all(vault_, cloud_, kEmail, token_, history_),
         "once passes settled after the rounds");
  bridge.kill_hard();
}

std::string SyncPassScenario::summary() const {
  std::string text =
      "sync scenario: " + std::to_string(local_direct_) + " pages written straight into the vault, " +
      std::to_string(bridge_writes_) + " write_page answered, " + std::to_string(lost_writes_) + " lost (" +
      std::to_string(lost_writes_landed_) + " of them landed), " + std::to_string(local_deletes_) +
      " local deletions, " + std::to_string(renames_) + " rename_folder answered and " +
      std::to_string(renames_lost_) + " lost; " + std::to_string(cloud_writes_) + " cloud writes, " +
      std::to_string(cloud_deletes_) + " cloud deletions, " + std::to_string(cloud_revisions_) +
      " document revisions; " + std::to_string(rich_stages_) + " rich saves staged onto the page, " +
      std::to_string(rich_conflicts_) + " kept as conflicts\n";
  const char* names[kPassCount] = {"sync_now", "sync_link_existing"};
  for (int kind = 0; kind < kPassCount; ++kind) {
    const PassTally& tally = passes_[kind];
    char line[200];
    std::snprintf(line, sizeof line, "  %s: %d sent, %d answered, %d failed, %d lost, typical %.1f ms\n",
                  names[kind], tally.sent, tally.ok, tally.failed, tally.lost,
                  tally.typical.count() / 1000.0);
    text += line;
  }
  for (const auto& [error, count] : errors_)
    text += "  error (" + std::to_string(count) + "x): " + error + "\n";
  text +=
      "  " + std::to_string(checks_) + " checks after restarts, " + std::to_string(breaches_) + " breaches\n";
  return text;
}

}  // namespace noteloom::testing
