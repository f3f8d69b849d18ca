// Engine::sync_folder_moves: the folder renames recorded in the sync state, replayed to the cloud
// in the order they were made, then carried over to the local records.
//
// Every step leaves the move in a phase the next pass continues from: a move is sent under its own
// id as request id (a repeat is answered with the first reply), and once the reply is stored the
// move is never sent again; the local re-keying is replayed from the stored reply instead.
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "sync/engine/engine.h"
#include "vault/vault_paths.h"

namespace noteloom::sync {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPrepared = "prepared";
constexpr std::string_view kRemote = "remote";
// The origin the service knows this desktop client by, whatever the platform.
constexpr std::string_view kOrigin = "macos";
constexpr std::string_view kOtherAccount = "The pending folder move belongs to a different account.";
constexpr std::string_view kAmbiguous =
    "The pending folder move needs review; its source and destination are ambiguous.";

// A folder path of a stored move: not empty, relative, without "..", and one the vault resolver
// accepts (no NUL, no symbolic link out of the vault, not the app's own state).
SyncResult<fs::path> checked_folder(const fs::path& vault, const std::string& path) {
  if (path.empty() || path.starts_with('/') || path.find("..") != std::string::npos)
    return fail(SyncError::invalid_path(path));
  auto resolved = vault::resolve_user_path(vault, path, vault::LastComponent::kAsIs);
  if (!resolved) return fail(SyncError::invalid_path(path));
  return std::move(resolved->full);
}

// Any readable status counts as present; only "no such entry" is absence.
SyncResult<bool> present(const fs::path& full) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(full, ec);
  if (status.type() == fs::file_type::not_found) return false;
  if (ec) return fail(SyncError::io(ec));
  return true;
}

enum class Outcome { kDone, kNeedsReview };

}  // namespace

SyncStatus Engine::sync_folder_moves(std::vector<std::string>& errors) {
  auto moves = state_->folder_moves();
  if (!moves) return moves.failure();
  for (const FolderMove& move : *moves) {
    auto outcome = [&]() -> SyncResult<Outcome> {
      if (move.owner != connection_.user_id) return fail(SyncError::auth(std::string(kOtherAccount)));
      auto from = checked_folder(vault_root_, move.from_path);
      if (!from) return from.failure();
      auto to = checked_folder(vault_root_, move.to_path);
      if (!to) return to.failure();

      if (move.phase == kPrepared) {
        auto source = present(*from);
        if (!source) return source.failure();
        auto destination = present(*to);
        if (!destination) return destination.failure();
        if (*source == *destination) return Outcome::kNeedsReview;
        if (*source) {
          // The rename never happened on disk: there is nothing to replay.
          if (auto finished = state_->finish_folder_move(move.id); !finished) return finished.failure();
          return Outcome::kDone;
        }
        if (auto advanced = state_->folder_move_phase(move.id, "local", std::nullopt); !advanced)
          return advanced.failure();
      }

      FolderMoveResponse reply;
      if (move.result) {
        auto stored = FolderMoveResponse::from_stored_text(*move.result);
        if (!stored) return fail(SyncError::decode(stored.error()));
        reply = std::move(*stored);
      } else {
        auto enabled = client_.folder_agents_enabled();
        if (!enabled) return enabled.failure();
        if (!*enabled) {
          // The same pass's scan and push carry the files over one by one.
          if (auto finished = state_->finish_folder_move(move.id); !finished) return finished.failure();
          return Outcome::kDone;
        }
        auto moved = client_.move_folder(move.from_path, move.to_path, move.id);
        if (!moved) return moved.failure();
        reply = std::move(*moved);
        if (auto stored = state_->folder_move_phase(move.id, std::string(kRemote), reply.to_stored_text());
            !stored)
          return stored.failure();
      }

      if (auto rekeyed = state_->rekey_folder_state(move.from_path, move.to_path); !rekeyed)
        return rekeyed.failure();
      if (reply.moves.empty()) {
        // The service named no file: push everything under the new folder again.
        if (auto reset = state_->reset_folder_remote_hashes(move.to_path); !reset) return reset.failure();
      }
      if (auto scanned = scan_local_changes(); !scanned) return scanned.failure();
      for (const FolderMovedFile& file : reply.moves) {
        const VaultEvent event{.seq = reply.seq,
                               .op = "write",
                               .path = file.to,
                               .content_hash = file.content_hash,
                               .device_id = connection_.device_id,
                               .origin = std::string(kOrigin),
                               .created_at = ""};
        if (auto applied = apply_remote_event(event); !applied) return applied.failure();
      }
      if (auto finished = state_->finish_folder_move(move.id); !finished) return finished.failure();
      return Outcome::kDone;
    }();
    if (!outcome) return outcome.failure();
    if (*outcome == Outcome::kNeedsReview) {
      // Later moves wait behind this one, in order; their folders stay protected meanwhile.
      errors.push_back(move.from_path + ": " + SyncError::other(std::string(kAmbiguous)).display_text());
      return Unit{};
    }
  }
  return Unit{};
}

}  // namespace noteloom::sync
