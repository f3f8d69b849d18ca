// The crash scenario of rich-page copies, moves, Trash and restore: an in-process fake cloud with
// one account, the bridge signed in with the vault linked, one rich page linked to its document,
// and rounds of calls over the bridge while the loop kills the bridge: `document_bundle_file_operation`
// moves the page on from path to path and copies it to pages of their own, and
// `document_bundle_lifecycle` sends those copies (clean enrolled pages) to the Trash and restores
// them. A call that was lost is sent again, unchanged (same kind, paths and key), before anything
// else; it must resume.
//
// Every page the operations make holds the one text the page was seeded with. After each restart:
// every page file, operation archive and destination holds that text whole; the page being moved
// or copied holds it at its source or at its destination, a page being trashed at its path or in
// its Trash archive; a trashed copy has no page and a whole archive; every recovery snapshot of a
// finished operation is whole JSON; the databases pass their integrity check. After each answered
// move exactly one of its two paths holds the page, and the answered record is the finished one.
// Every other restore cut short with its snapshot whole and its page not yet there finds a page of
// the user's own at its path on restart: it must stay as the user wrote it, and the restore must
// end refused.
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
    std::string document_id;  // Trash and restore: the copy's document
    bool occupied = false;    // a restore whose path a page of the user's own took meanwhile
  };
  // A page an answered copy made, with its record's version as last answered.
  struct Copy {
    std::string document_id;
    std::int64_t version = 0;
    bool trashed = false;
    std::string archive;                // its Trash archive, once trashed
    std::optional<std::string> kept{};  // a page of the user's own that a restore must leave alone
  };
  enum Outcome { kAnswered, kRefused, kLost };

  bool connect(const BridgeClient& client);
  // Opens the rich page in the journal; false when the bridge was lost.
  bool enrol(const BridgeClient& client);
  Operation next_operation(std::mt19937_64& rng);
  // Sends pending_ and takes in its answer.
  Outcome send(const BridgeClient& client, const Cue& cue);
  void answered(const Operation& operation, const Json& record);
  void answered_lifecycle(const Operation& operation, const Json& record, std::vector<std::string>& breaches);
  // A restore that met the user's page: refused, the page untouched and the copy left trashed.
  void refused_occupied(const Operation& operation, const std::string& why);
  // The breaches of the files on disk, checked after every restart.
  std::vector<std::string> check_files() const;
  // Where on disk the kill left a Trash or restore under way, counted for the summary.
  void note_cut();
  // Puts a page of the user's own where some cut-short restores will create theirs.
  void occupy_restore_path();
  void report(const std::vector<std::string>& breaches, const std::string& when);

  FakeCloud& cloud_;
  std::filesystem::path vault_;
  std::uint64_t seed_;
  std::string owner_id_;
  std::string text_;  // the page's one text

  std::string current_ = "rich/p0.md";  // the page that is moved and copied
  std::int64_t version_ = 0;            // its record's version as last answered
  bool enrolled_ = false;
  std::optional<Operation> pending_;       // sent and not answered
  std::map<std::string, Copy> copies_;     // by path
  std::set<std::string> moved_from_;       // answered move sources: no file may be there
  std::map<std::string, Json> snapshots_;  // recovery snapshots of answered operations: their localMarkdown
  int made_ = 0;                           // numbers destinations

  std::chrono::microseconds typical_{0};
  int sent_ = 0, lost_ = 0, resumed_ = 0, restore_cuts_ = 0, occupied_ = 0, checks_ = 0, breaches_ = 0;
  std::map<std::string, int> answered_;  // by kind
  std::map<std::string, int> cuts_;      // where kills left Trash and restore on disk
  std::map<std::string, int> errors_;
};

}  // namespace noteloom::testing
