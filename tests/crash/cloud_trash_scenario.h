// The crash scenario of the journal's restores from the cloud Trash and re-installs of confirmed
// imports: an in-process fake cloud with one account, the bridge signed in with the vault linked,
// and rounds of `document_bundle_restore_trash` (documents trashed at the service, with no local
// record) and `document_bundle_install_import` (imports whose first install left the page
// missing, or kept a differing local page) while the loop kills the bridge.
//
// An operation whose reply was lost is sent again, with the same key and arguments, in the next
// round until it answers. After each restart no page may hold anything but its document's text
// (or, where a local page was kept, that local page untouched), no record may be in "conflict"
// unless it keeps a local page, and every import keeps exactly one receipt; once answered, a
// restore's page and snapshot and an import's recovery file must be whole.
//
//   FakeCloud cloud;
//   CloudTrashScenario scenario(cloud, work / "vault");
//   run_crash_loop({crashable, work, run, .stop_at_file_ops = true}, scenario);
//   scenario.finish_and_check(NOTELOOM_EXECUTABLE, work);
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "crash/crash_loop.h"
#include "fake_cloud/fake_cloud.h"

namespace noteloom::testing {

class CloudTrashScenario : public CrashScenario {
 public:
  // Adds the account to `cloud`; `vault` is an existing empty folder.
  CloudTrashScenario(FakeCloud& cloud, std::filesystem::path vault);

  void fire(const BridgeClient& client, std::mt19937_64& rng, const Cue& cue) override;
  void check(const BridgeClient& client, int round) override;
  std::vector<std::filesystem::path> watched_folders() const override;
  std::string summary() const override;

  // Starts `executable` (no kills) on the data folder in `work`, sends every unanswered operation
  // once more, and checks that all of them finished.
  void finish_and_check(const std::filesystem::path& executable, const std::filesystem::path& work);

 private:
  struct Restore {
    std::string path, document_id, base_revision, key, content;
    bool answered = false;
  };
  struct Reinstall {
    std::string path, document_id, revision_id, request_id, content;
    std::optional<std::string> local;  // a differing page the install must keep
    bool answered = false;
  };
  enum Outcome { kAnswered, kFailed, kLost };

  bool connect(const BridgeClient& client);
  Restore& next_restore(std::mt19937_64& rng);
  Reinstall& next_reinstall(std::mt19937_64& rng);
  Outcome send(const BridgeClient& client, Restore& restore, const Cue& cue);
  Outcome send(const BridgeClient& client, Reinstall& reinstall, const Cue& cue);
  std::vector<std::string> breaches();
  std::string compose(const std::string& path, std::mt19937_64& rng);

  FakeCloud& cloud_;
  std::filesystem::path vault_;
  std::string owner_id_;
  std::vector<Restore> restores_;
  std::vector<Reinstall> reinstalls_;
  std::map<std::string, int> sent_, lost_;
  int checks_ = 0, breach_count_ = 0;
};

}  // namespace noteloom::testing
