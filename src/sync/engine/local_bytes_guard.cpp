// Keeping unsynced local bytes before a cloud change; see local_bytes_guard.h.
#include "sync/engine/local_bytes_guard.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "attachment_files/file_hash.h"
#include "sync/document_bundles/journal_store.h"
#include "sync/engine/conflict_copy.h"
#include "sync/engine/engine.h"
#include "sync/engine/sync_scope.h"

namespace noteloom::sync {
namespace {

enum class OnDisk {
  kNothing,
  kReplaceable,
  kToKeep,
  kLink,  // a symbolic link: the scan never takes one, so it is the user's own and not synced
};

// What is at `path` now. REQUIRES: WRITE_LOCK held, so that the answer stands for the change.
SyncResult<OnDisk> look(Engine& engine, const std::string& path, const LocalBytesRule& rule) {
  // Checked again here: the folders may have been made, or swapped for links, since the caller's check.
  if (auto checked = check_cloud_path(engine.vault_root(), path); !checked) return checked.failure();
  platform::FileOps& ops = engine.file_ops();
  const std::filesystem::path target = engine.vault_root() / path;
  auto info = ops.status_at(AT_FDCWD, target);
  if (!info && info.error().number == ENOENT) return OnDisk::kNothing;
  if (!info) return fail(SyncError::io(info.error().text()));
  if (S_ISLNK(info->st_mode)) return OnDisk::kLink;
  if (!S_ISREG(info->st_mode)) return fail(SyncError::invalid_path(path));
  auto opened = ops.open_read_at(AT_FDCWD, target);
  if (!opened && opened.error().number == ENOENT) return OnDisk::kNothing;
  if (!opened && opened.error().number == ELOOP) return fail(SyncError::invalid_path(path));
  if (!opened) return fail(SyncError::io(opened.error().text()));
  auto hash = attachment_files::hash_fd(opened->get());
  if (!hash) return fail(SyncError::io(hash.error()));
  const bool replaceable = std::ranges::find(rule.replaceable, *hash) != rule.replaceable.end();
  return replaceable ? OnDisk::kReplaceable : OnDisk::kToKeep;
}

}  // namespace

SyncStatus replace_keeping_local(Engine& engine, const std::string& path, const LocalBytesRule& rule,
                                 const std::function<SyncStatus()>& replace) {
  document_bundles::WriteLockGuard lock;
  auto disk = look(engine, path, rule);
  if (!disk) return disk.failure();
  if (*disk == OnDisk::kToKeep) {
    auto copy = engine.write_conflict_file_with_tag(FileRecord{.path = path}, rule.tag, rule.number);
    if (!copy) return copy.failure();
  }
  // A link is moved aside whole rather than written through: it may lead anywhere.
  if (*disk == OnDisk::kLink) {
    auto moved = move_to_conflict_copy(engine, path, rule.tag, rule.number);
    if (!moved) return moved.failure();
  }
  return replace();
}

SyncStatus remove_keeping_local(Engine& engine, const std::string& path, const LocalBytesRule& rule,
                                const std::function<SyncStatus()>& remove) {
  document_bundles::WriteLockGuard lock;
  auto disk = look(engine, path, rule);
  if (!disk) return disk.failure();
  switch (*disk) {
    case OnDisk::kNothing:
    case OnDisk::kLink:  // not a synced file: the cloud's deletion does not concern it
      return Unit{};
    case OnDisk::kReplaceable:
      return remove();
    case OnDisk::kToKeep:
      break;
  }
  auto moved = move_to_conflict_copy(engine, path, rule.tag, rule.number);
  if (!moved) return moved.failure();
  return Unit{};
}

}  // namespace noteloom::sync
