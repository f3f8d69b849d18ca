// The crash scenario of rich-page copies and moves: an in-process fake cloud with one account, the
// bridge signed in with the vault linked, one rich page linked to its document, and rounds of
// `document_bundle_file_operation` calls over the bridge (the page moved on from path to path, and
// copied to pages of their own), while the loop kills the bridge. A call that was lost is sent
// again, unchanged (same kind, destination and key), before anything else; it must resume.
//
// Every page the operations make holds the one text the page was seeded with. After each restart:
// every page file, operation archive and destination holds that text whole; the page being moved
// or copied holds it at its source or at its destination; every recovery snapshot of a finished
// operation is whole JSON; the databases pass their integrity check. After each answered move
// exactly one of its two paths holds the page, and the answered destination's record is "clean".
//
//   FakeCloud cloud;
//   FileOperationScenario scenario(cloud, work / "vault", seed);
//   run_crash_loop({crashable, work, run, .stop_at_file_ops = true}, scenario);
//   scenario.finish_and_check(NOTELOOM_EXECUTABLE, work);
#pragma once

#include <chrono>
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

class FileOperationScenario : public CrashScenario {
 public:
  // Adds the account to `cloud`, seeds the rich page there and in the empty folder `vault`.
  // `seed` only names the run in failure messages.
  FileOperationScenario(FakeCloud& cloud, std::filesystem::path vault, std::uint64_t seed);

  void fire(const BridgeClient& client, std::mt19937_64& rng, const Cue& cue) override;
  void check(const BridgeClient& client, int round) override;
  std::vector<std::filesystem::path> watched_folders() const override;
  std::string summary() const override;

  // Starts `executable` (the shipped build: no kills) on the data folder in `work`, resumes the
  // operation a kill left unanswered, then runs the checks once more.
  void finish_and_check(const std::filesystem::path& executable, const std::filesystem::path& work);

 private:
  struct Operation {
    std::string kind, source, destination, key;
    std::int64_t version = 0;
  };
  enum Outcome { kAnswered, kRefused, kLost };

  bool connect(const BridgeClient& client);
  // Opens the rich page in the journal; false when the bridge was lost.
  bool enrol(const BridgeClient& client);
  // Sends pending_ and takes in its answer.
  Outcome send(const BridgeClient& client, const Cue& cue);
  void answered(const Operation& operation, const Json& record);
  // The breaches of the files on disk, checked after every restart.
  std::vector<std::string> check_files() const;
  void report(const std::vector<std::string>& breaches, const std::string& when);

  FakeCloud& cloud_;
  std::filesystem::path vault_;
  std::uint64_t seed_;
  std::string owner_id_;
  std::string text_;  // the page's one text

  std::string current_ = "rich/p0.md";  // the page that is moved and copied
  std::int64_t version_ = 0;            // its record's version as last answered
  bool enrolled_ = false;
  std::optional<Operation> pending_;  // sent and not answered
  std::set<std::string> copies_;      // answered copy destinations
  std::set<std::string> moved_from_;  // answered move sources: no file may be there
  std::set<std::string> snapshots_;   // recovery snapshots of answered operations
  int made_ = 0;                      // numbers destinations

  std::chrono::microseconds typical_{0};
  int sent_ = 0, copies_done_ = 0, moves_done_ = 0, lost_ = 0, resumed_ = 0, checks_ = 0, breaches_ = 0;
  std::map<std::string, int> errors_;
};

}  // namespace noteloom::testing
