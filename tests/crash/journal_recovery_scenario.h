// The crash scenario of a rich page's adoption and cloud recovery: an in-process fake cloud with
// one account, the bridge signed in with the vault linked (no live frames, so no pass runs on its
// own), one page enrolled in the journal, and rounds that either save a new revision of the page's
// document at the fake and adopt it onto the page (`document_bundle_adopt`), or stage a local
// draft, let the document move on and give the draft up for the cloud's text
// (`document_bundle_recover`), while the loop kills the bridge.
//
// After each restart the scenario checks that the page of the call the kill interrupted holds the
// text it held before the call or the cloud's new text, that every text the page held when a
// recovery was asked for is in a whole recovery file (or still on the page, when the kill came
// before the file), and that every recovery file is whole or the torn start of another one; no
// file holds anything else. The next round then first sends the interrupted call again, with the
// same arguments (and, when the first attempt had already raised the record's version or landed
// its page, once more with what status and the page then say), and checks that it leaves the
// cloud's text on the page and the record "clean" at that revision.
//
//   FakeCloud cloud;
//   JournalRecoveryScenario scenario(cloud, work / "vault", seed);
//   run_crash_loop({crashable, work, run, .stop_at_file_ops = true}, scenario);
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "crash/crash_loop.h"
#include "fake_cloud/fake_cloud.h"

namespace noteloom::testing {

class JournalRecoveryScenario : public CrashScenario {
 public:
  // Adds the account and the page's document to `cloud` and writes the page into the empty
  // folder `vault`. `seed` only names the run in failure messages.
  JournalRecoveryScenario(FakeCloud& cloud, std::filesystem::path vault, std::uint64_t seed);

  void fire(const BridgeClient& client, std::mt19937_64& rng, const Cue& cue) override;
  void check(const BridgeClient& client, int round) override;
  std::vector<std::filesystem::path> watched_folders() const override;
  std::string summary() const override;

 private:
  enum Kind { kAdopt, kRecover, kKindCount };
  // A call that was sent: what it was sent with and what it should leave.
  struct Call {
    Kind kind;
    Json args;
    std::string before;  // the page's text when it was sent
    std::string cloud;   // the cloud's text it brings onto the page
  };
  struct Tally {
    int sent = 0, ok = 0, lost = 0, repeated = 0, finished_by_a_second_call = 0;
  };

  bool connect(const BridgeClient& client);
  bool enrol(const BridgeClient& client);
  // The page's record through status; none when the bridge was lost (a failure is reported).
  std::optional<Json> status(const BridgeClient& client);
  bool adopt(const BridgeClient& client, std::mt19937_64& rng, const Cue& cue);
  bool recover(const BridgeClient& client, std::mt19937_64& rng, const Cue& cue);
  // Sends `call`; kOk checks what it left, kLost keeps it for the check after the restart.
  bool send(const BridgeClient& client, Call call, const Cue& cue);
  // What a finished call must leave: the cloud's text on the page, the record clean at it.
  void expect_finished(const BridgeClient& client, const Call& call, const std::string& when);
  // Sends the interrupted call again after a restart, and once more when that is refused because
  // the first attempt got further than its arguments say; false when the bridge was lost.
  bool repeat(const BridgeClient& client, const std::string& when);
  // `next`: the text of the recovery file the interrupted call writes when sent again, if any.
  void check_recovery_files(const std::string& when, const std::optional<std::string>& next);

  std::string compose(const char* writer, std::mt19937_64& rng);
  std::string page_text() const;
  Json page_args() const;

  FakeCloud& cloud_;
  std::filesystem::path vault_;
  std::uint64_t seed_;
  std::string owner_id_;
  bool enrolled_ = false;
  int writes_ = 0;

  std::optional<Call> interrupted_;
  std::set<std::string> kept_;  // the page's texts when recoveries were asked for
  Tally tallies_[kKindCount];
  std::map<std::string, int> errors_;
  int stages_ = 0, torn_files_ = 0, checks_ = 0, breaches_ = 0;
};

}  // namespace noteloom::testing
