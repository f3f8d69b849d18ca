// Engine::scan_local_changes: brings the file records up to date with the vault folder.
//
// The result is that of visiting the files one by one (look up the record, hash when new or
// changed, upsert; then mark every record whose file was not seen), computed in bulk because a
// pass runs it every few seconds: the records come from one query into a hash map, new and changed
// files are hashed several at a time, and every change is written in one transaction at the end.
// A store error therefore leaves every record as it was: nothing of a failed scan is written.
//
// Records that the walk could not vouch for are never marked gone: those below a folder that could
// not be opened or listed, or at an entry whose status could not be read, for any reason but "does
// not exist" (an unreadable folder must not turn into deletions in the cloud).
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sync/engine/engine.h"
#include "sync/engine/scan_hashing.h"
#include "sync/engine/sync_scope.h"
#include "sync/engine/vault_walk.h"

namespace noteloom::sync {
namespace {

// The records as the scan started, each marked once its file is seen.
class KnownRecords {
 public:
  struct Entry {
    FileRecord record;
    bool seen = false;
  };

  explicit KnownRecords(std::vector<FileRecord> records) {
    entries_.reserve(records.size());
    for (FileRecord& record : records) entries_.push_back(Entry{std::move(record)});
    // The keys view the entries' own paths; `entries_` is never resized after this.
    by_path_.reserve(entries_.size());
    for (Entry& entry : entries_) by_path_.emplace(entry.record.path, &entry);
  }

  Entry* find(std::string_view path) {
    const auto found = by_path_.find(path);
    return found == by_path_.end() ? nullptr : found->second;
  }
  std::vector<Entry>& entries() { return entries_; }

 private:
  std::vector<Entry> entries_;
  std::unordered_map<std::string_view, Entry*> by_path_;
};

// SyncState::folder_move_protected over a list of moves read once: a path is protected when it
// is, or lies below, the source or destination folder of a move not yet in phase "remote".
class MoveGuard {
 public:
  explicit MoveGuard(std::vector<FolderMove> moves) {
    for (FolderMove& move : moves) {
      if (move.phase == "remote") continue;
      folders_.push_back(std::move(move.from_path));
      folders_.push_back(std::move(move.to_path));
    }
  }

  bool protects(std::string_view path) const {
    for (const std::string& folder : folders_) {
      if (path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/'))
        return true;
    }
    return false;
  }

 private:
  std::vector<std::string> folders_;
};

SyncResult<MoveGuard> read_moves(SyncState& state) {
  auto moves = state.folder_moves();
  if (!moves) return moves.failure();
  return MoveGuard(std::move(*moves));
}

}  // namespace

SyncStatus Engine::scan_local_changes() {
  auto records = state_->all_records();
  if (!records) return records.failure();
  auto guard = read_moves(*state_);
  if (!guard) return guard.failure();
  KnownRecords known(std::move(*records));

  std::vector<FileRecord> writes;
  ScanHashBatch hashing(file_ops(), writes, ScanHashBatch::default_threads());
  UnreadablePaths unreadable;
  auto walked = walk_vault(
      file_ops(), vault_root_,
      [&](const WalkedFile& file) {
        KnownRecords::Entry* entry = known.find(file.path);
        if (entry != nullptr) entry->seen = true;
        if (guard->protects(file.path)) return;
        const std::int64_t mtime = mtime_ms(file.info);
        if (entry != nullptr && entry->record.mtime == mtime && !entry->record.local_hash.empty()) return;
        // The time read before hashing goes with the hash: a change made while hashing shows as a
        // newer time to the next scan, which hashes again.
        FileRecord updated{file.path, {}, {}, 0, settled_mtime_ms(mtime)};
        if (entry != nullptr) {
          updated.remote_hash = entry->record.remote_hash;
          updated.last_synced_seq = entry->record.last_synced_seq;
        }
        hashing.add(file.folder, file.name, std::move(updated));
      },
      unreadable);
  if (!walked) return walked;
  hashing.flush();

  // A folder rename records its move before it renames, so a move that began during the walk is
  // in this second read: neither what the walk found below its folders nor what it missed there
  // is written.
  auto settled = read_moves(*state_);
  if (!settled) return settled.failure();
  std::erase_if(writes, [&](const FileRecord& record) { return settled->protects(record.path); });
  for (KnownRecords::Entry& entry : known.entries()) {
    const FileRecord& record = entry.record;
    if (entry.seen || record.local_hash.empty()) continue;
    if (settled->protects(record.path) || unreadable.covers(record.path)) continue;
    writes.push_back(FileRecord{record.path, {}, record.remote_hash, record.last_synced_seq, 0});
  }
  return state_->upsert_all(writes);
}

}  // namespace noteloom::sync
