// The crash scenario of a linked vault's sync: an in-process fake cloud with one account, the
// bridge signed in with the vault linked, and rounds of random local edits (files written straight
// into the vault, `write_page` and `rename_folder` over the bridge, rich saves staged through the
// journal on one page linked to a document), random cloud changes at the fake (page and
// attachment writes and deletions, revisions of the rich page's document) and a pass
// (`sync_now`, now and then `sync_link_existing`), while the loop kills the bridge. The session's
// live channel also starts passes of its own on the fake's announcements, so kills land in those
// too.
//
// It keeps every version any writer produced per path and the last text written locally to each
// path (see sync_convergence.h). After each restart no page or conflict copy may hold anything
// else; once the rounds are over, `settle_and_check` runs passes until nothing changes and checks
// that nothing was lost and both sides agree.
//
//   FakeCloud cloud;
//   SyncPassScenario scenario(cloud, work / "vault", work / "scratch", seed);
//   run_crash_loop({crashable, work, run, .stop_at_file_ops = true}, scenario);
//   scenario.settle_and_check(NOTELOOM_EXECUTABLE, work);
#pragma once

#include <array>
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
#include "support/sync_convergence.h"

namespace noteloom::testing {

class SyncPassScenario : public CrashScenario {
 public:
  // Adds the account to `cloud` and seeds it and the empty folder `vault` with a few pages.
  // `scratch` (an existing folder outside the vault, on the same file system) holds files before
  // they are renamed into the vault. `seed` only names the run in failure messages.
  SyncPassScenario(FakeCloud& cloud, std::filesystem::path vault, std::filesystem::path scratch,
                   std::uint64_t seed);

  void fire(const BridgeClient& client, std::mt19937_64& rng, const Cue& cue) override;
  void check(const BridgeClient& client, int round) override;
  std::vector<std::filesystem::path> watched_folders() const override { return {}; }
  std::string summary() const override;

  // Starts `executable` (the shipped build: no kills) on the data folder in `work`, runs passes
  // until one finds nothing to do, then reports every breach of the convergence checks.
  void settle_and_check(const std::filesystem::path& executable, const std::filesystem::path& work);

 private:
  enum Pass { kSyncNow, kLinkExisting, kPassCount };
  struct PassTally {
    int sent = 0, ok = 0, failed = 0, lost = 0;
    std::chrono::microseconds typical{0};  // a running mean from sending to the reply
  };
  // A bridge write that was sent and not answered: what it would leave, settled after the restart.
  struct PendingPage {
    std::string path, text;
  };
  struct PendingRename {
    std::string from, to;  // folders, vault-relative
  };

  // Signs the bridge in (first round, or after a kill during sign-in) or resumes its session.
  bool connect(const BridgeClient& client);
  // One random local edit; false when the bridge was lost.
  bool local_edit(const BridgeClient& client, std::mt19937_64& rng);
  void cloud_change(std::mt19937_64& rng);
  // One pass over the bridge; false when the bridge was lost.
  bool pass(const BridgeClient& client, std::mt19937_64& rng, const Cue& cue);
  // One rich save through the journal: enrols the rich page first, then stages texts onto it;
  // false when the bridge was lost.
  bool rich_stage(const BridgeClient& client, std::mt19937_64& rng);

  // Text no other write has produced: a heading naming the writer, path and a running number,
  // then from one line to about 64 KB.
  std::string compose(const char* writer, const std::string& path, std::mt19937_64& rng);
  void write_directly(const std::string& path, const std::string& text);
  void moved_folder(const std::string& from, const std::string& to);
  std::string moving_page(std::uint64_t index) const {
    return moving_folder_ + "/m" + std::to_string(index) + ".md";
  }
  void report(const std::vector<std::string>& breaches, const std::string& when);

  FakeCloud& cloud_;
  std::filesystem::path vault_, scratch_;
  std::uint64_t seed_;
  std::string token_;  // a device of the account, for reading the feed in the checks
  convergence::History history_;
  std::string moving_folder_ = "moving/f0";  // where the folder rename_folder moves is now
  int writes_ = 0;

  std::optional<PendingPage> pending_page_;
  std::optional<PendingRename> pending_rename_;

  std::array<PassTally, kPassCount> passes_{};
  std::string owner_id_;  // the account's id, the journal's expected actor
  bool rich_enrolled_ = false;

  std::map<std::string, int> errors_;  // error text of a pass or journal command -> how often
  int rich_stages_ = 0, rich_conflicts_ = 0;
  int local_direct_ = 0, local_deletes_ = 0, bridge_writes_ = 0, renames_ = 0, renames_lost_ = 0;
  int cloud_writes_ = 0, cloud_deletes_ = 0, cloud_revisions_ = 0, lost_writes_landed_ = 0, lost_writes_ = 0;
  int checks_ = 0, breaches_ = 0;
};

}  // namespace noteloom::testing
