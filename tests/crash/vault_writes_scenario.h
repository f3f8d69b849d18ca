// The crash scenario of the vault's user-file writes: page saves (`write_page`, pages of about
// 4 MB and of a few KB, now and then empty), `write_settings` with large JSON text, and the
// favourites (`set_favorites` with long lists, `toggle_favorite`), all through the bridge.
//
// After each restart every file must hold the content of its last acknowledged write or of the
// write in flight, whole (see file_versions.h); the bridge's own folder tree (`open_vault`) must
// list exactly the pages that exist; and any other file left in the vault (a temporary file of
// an interrupted write) must have a hidden name.
#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "crash/crash_loop.h"
#include "crash/file_versions.h"

namespace noteloom::testing {

class VaultWritesScenario : public CrashScenario {
 public:
  // `vault`: an existing folder, empty or left by an earlier run of this scenario's files. Creates
  // the folders the writes go to, so that they can be watched from the first round.
  explicit VaultWritesScenario(std::filesystem::path vault);

  void fire(const BridgeClient& client, std::mt19937_64& rng, const Cue& cue) override;
  void check(const BridgeClient& client, int round) override;
  std::vector<std::filesystem::path> watched_folders() const override;
  std::string summary() const override;

 private:
  enum Command { kLargePage, kSmallPage, kSettings, kSetFavorites, kToggleFavorite, kCommandCount };
  struct Tally {
    int sent = 0, acknowledged = 0, lost = 0;
    std::chrono::microseconds typical{0};  // a running mean of the time from sending to the reply
  };

  // One write to send: its command, its file (whose in_flight holds the content it should leave)
  // and its arguments.
  struct Write {
    Command command;
    TrackedFile* file;
    Json args;
  };
  // Picks the next write at random and sets its file's in_flight.
  Write compose(std::mt19937_64& rng);
  void check_files(int round);
  void check_tree(const BridgeClient& client, int round);
  void check_leftovers(int round);
  std::vector<TrackedFile*> tracked();

  std::filesystem::path vault_;
  std::vector<TrackedFile> large_pages_, small_pages_;
  TrackedFile settings_, favorites_;
  std::vector<std::string> favorite_list_;  // the list in favorites_.settled
  std::vector<std::string> pending_list_;   // the list in favorites_.in_flight
  int writes_ = 0;                          // numbers every write's content, so no two are alike

  std::array<Tally, kCommandCount> tallies_{};
  std::array<int, 6> verdicts_{};           // by Verdict::Kind
  std::set<std::string> hidden_leftovers_;  // vault-relative, over the whole run
};

}  // namespace noteloom::testing
