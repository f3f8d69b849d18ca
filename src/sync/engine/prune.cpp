// Pruning empty folders; see prune.h.
#include "sync/engine/prune.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string_view>

namespace noteloom::sync {
namespace {

namespace fs = std::filesystem;

// `path` in its lexical normal form without a trailing separator.
fs::path plain(const fs::path& path) {
  fs::path normal = path.lexically_normal();
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return normal;
}

// Whether `folder` lies strictly below `root`, by their names alone: both come from the same
// vault root, so no link needs resolving.
bool strictly_below(const fs::path& root, const fs::path& folder) {
  const fs::path relative = plain(folder).lexically_relative(plain(root));
  return !relative.empty() && relative != "." && *relative.begin() != "..";
}

// Whether the open folder holds a regular file named ".DS_Store".
SyncResult<bool> holds_ds_store(platform::FileOps& ops, int dir_fd) {
  bool regular = false;
  bool unknown = false;
  auto listed = ops.list_directory(dir_fd, [&](std::string_view name, unsigned char type) {
    if (name != ".DS_Store") return;
    regular = type == DT_REG;
    unknown = type == DT_UNKNOWN;
  });
  if (!listed) return fail(SyncError::io(listed.error().text()));
  if (!unknown) return regular;
  // The file system did not say what the entry is.
  auto info = ops.status_at(dir_fd, ".DS_Store");
  if (!info && info.error().number == ENOENT) return false;
  if (!info) return fail(SyncError::io(info.error().text()));
  return S_ISREG(info->st_mode);
}

}  // namespace

SyncStatus prune_empty_parent_dirs(const fs::path& vault_root, const fs::path& removed_file,
                                   platform::FileOps& ops) {
  for (fs::path folder = plain(removed_file).parent_path(); strictly_below(vault_root, folder);
       folder = folder.parent_path()) {
    auto dir = ops.open_directory_at(AT_FDCWD, folder, false);
    if (!dir && dir.error().number == ENOENT) return Unit{};
    if (!dir) return fail(SyncError::io(dir.error().text()));
    auto ds_store = holds_ds_store(ops, dir->get());
    if (!ds_store) return ds_store.failure();
    dir->reset();
    // A .DS_Store that stays only keeps its folder, which the removal below then leaves.
    if (*ds_store) (void)ops.remove_file(folder / ".DS_Store");
    auto removed = ops.remove_empty_directory(folder);
    if (removed) continue;
    const int number = removed.error().number;
    if (number == ENOTEMPTY || number == EEXIST || number == ENOENT) return Unit{};
    return fail(SyncError::io(removed.error().text()));
  }
  return Unit{};
}

}  // namespace noteloom::sync
