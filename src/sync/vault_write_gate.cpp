// The gate the vault's writes pass once sync is part of the process: the journal's WRITE_LOCK and
// protection test decide whether a path may be written, and the sync state records folder moves
// for the account that owns them (the stored connection's account, else the state's bound owner).
#include <optional>
#include <string>

#include "sync/credentials/credential_store.h"
#include "sync/document_bundles/write_guard.h"
#include "sync/state/sync_state.h"
#include "vault/write_gate.h"

namespace noteloom::sync {
namespace {

namespace fs = std::filesystem;

class SyncFolderMove final : public vault::FolderMoveRecord {
 public:
  SyncFolderMove(std::shared_ptr<SyncState> state, std::string id)
      : state_(std::move(state)), id_(std::move(id)) {}

  void withdraw() override { (void)state_->finish_folder_move(id_); }

  Status<> moved() override {
    if (auto phased = state_->folder_move_phase(id_, "local", std::nullopt); !phased) {
      return fail(phased.error().display_text());
    }
    return ok_status();
  }

 private:
  std::shared_ptr<SyncState> state_;
  std::string id_;
};

class JournalWriteGate final : public vault::WriteGate {
 public:
  Status<> guarded(const fs::path& vault, std::string_view path,
                   const std::function<Status<>()>& write) override {
    return document_bundles::plain_write(vault, path, write);
  }

  // Lock order: WRITE_LOCK is held by the caller; the sync state's lock is taken inside each of its
  // calls and never held across the rename. Opens (and so creates) the vault's sync state.
  Result<std::unique_ptr<vault::FolderMoveRecord>> begin_folder_move(const fs::path& vault,
                                                                     std::string_view old_path,
                                                                     std::string_view new_path) override {
    auto state = SyncState::open(vault);
    if (!state) return fail(state.error().display_text());
    std::optional<std::string> owner;
    auto connection = keychain::load_connection();
    if (!connection) return fail(connection.error().display_text());
    if (*connection) {
      owner = (*connection)->second.user_id;
    } else {
      auto bound = (*state)->folder_owner();
      if (!bound) return fail(bound.error().display_text());
      owner = *bound;
    }
    if (!owner) return std::unique_ptr<vault::FolderMoveRecord>();
    auto begun = (*state)->begin_folder_move(*owner, std::string(old_path), std::string(new_path));
    if (!begun) return fail(begun.error().display_text());
    return std::unique_ptr<vault::FolderMoveRecord>(
        std::make_unique<SyncFolderMove>(*state, std::move(*begun)));
  }
};

JournalWriteGate gate;
const vault::WriteGateRegistration kJournalWriteGate{gate};

}  // namespace
}  // namespace noteloom::sync
