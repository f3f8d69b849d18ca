// Folding the pushes of a pass into its tally. A refused push (a Conflict) keeps the local content
// as a conflict copy and installs the cloud's version in its place; every other failure is one
// error line and the pass goes on.
//
// A refusal whose cloud version holds exactly the local bytes is no conflict at all: it is what a
// crash between a push and its record update leaves behind (the cloud took the write, the record
// still names the old base). Such a push is recorded as in step and counted, without a copy.
#include <sys/stat.h>

#include "attachment_files/file_hash.h"
#include "sync/engine/engine.h"
#include "sync/engine/sync_scope.h"
#include "vault/vault_paths.h"

namespace noteloom::sync {
namespace {

// The hash of the local file `path`, or none when it is gone, is not a regular file or cannot be
// reached without a link.
std::optional<std::string> local_hash(const Engine& engine, const std::string& path) {
  if (!check_cloud_path(engine.vault_root(), path)) return std::nullopt;
  const std::filesystem::path file = engine.vault_root() / path;
  struct stat info {};
  if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  auto hash = attachment_files::hash_file(file);
  if (!hash) return std::nullopt;
  return std::move(*hash);
}

// Stores `path` as in step with the cloud at `hash`.
SyncStatus record_in_step(Engine& engine, const std::string& path, const std::string& hash) {
  auto cursor = engine.state()->get_cursor();
  if (!cursor) return cursor.failure();
  return engine.state()->upsert(
      FileRecord{path, hash, hash, *cursor, file_mtime_ms(engine.vault_root() / path)});
}

// Removes the conflict copy `copy` (vault-relative) made a moment ago; false when it could not be.
bool remove_copy(Engine& engine, const std::string& copy) {
  auto resolved = vault::resolve_user_path(engine.vault_root(), copy, vault::LastComponent::kAsIs);
  if (!resolved || resolved->relative != copy) return false;
  return engine.file_ops().remove_file(resolved->full).ok();
}

// What a refused push comes to: in step after all, or a conflict listed under `listed`.
struct Settled {
  bool in_step = false;
  std::string listed;
};

SyncResult<Settled> settle_conflict(Engine& engine, const FileRecord& record, const SyncError& conflict) {
  const std::optional<std::string> local = local_hash(engine, record.path);
  if (local && conflict.current() == *local) {
    if (auto stored = record_in_step(engine, record.path, *local); !stored) return stored.failure();
    return Settled{true, {}};
  }

  auto copy =
      engine.write_conflict_file_with_tag(record, engine.connection().device_id, record.last_synced_seq);
  if (!copy) return copy.failure();
  if (auto installed = engine.reconcile_path_to_remote(record.path); !installed) return installed.failure();

  if (local) {
    auto now = engine.state()->get(record.path);
    if (!now) return now.failure();
    // The cloud's version turned out to be the local bytes: the copy only repeats the file.
    if (*now && (*now)->local_hash == *local && remove_copy(engine, *copy)) return Settled{true, {}};
  }
  // An upload's conflict names no path; its copy is what the user has to look at.
  return Settled{false, conflict.path().empty() ? *copy : conflict.path()};
}

}  // namespace

SyncStatus Engine::push_records(const std::vector<FileRecord>& records, PushTally& tally) {
  for (const FileRecord& record : records) {
    auto pushed = push_one(record);
    if (pushed) {
      ++tally.pushed;
      continue;
    }
    if (pushed.error().kind() != SyncErrorKind::kConflict) {
      tally.errors.push_back(record.path + ": " + pushed.error().display_text());
      continue;
    }
    auto settled = settle_conflict(*this, record, pushed.error());
    if (!settled) return settled.failure();
    if (settled->in_step) {
      ++tally.pushed;
    } else {
      tally.conflicts.push_back(std::move(settled->listed));
    }
  }
  return Unit{};
}

}  // namespace noteloom::sync
