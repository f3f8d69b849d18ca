// Removes the folders that a remote deletion left empty, climbing from the removed file's folder
// towards the vault folder, which is never removed.
//
//   (void)ops.remove_file(target);
//   if (auto pruned = prune_empty_parent_dirs(vault, target, ops); !pruned) return pruned;
#pragma once

#include <filesystem>

#include "platform/file_ops.h"
#include "sync/api/sync_error.h"

namespace noteloom::sync {

// Starting at the folder that held `removed_file` (absolute, below `vault_root`): deletes the
// regular files named ".DS_Store" in it, removes it when it is then empty and goes on with its
// parent. Stops with success at the vault folder, at a path outside it, at the first folder that
// holds anything else and at a folder that is already gone. Io for any other failure of listing,
// of reading the type of a ".DS_Store" entry, or of removing the folder; a ".DS_Store" that cannot
// be deleted only keeps its folder.
SyncStatus prune_empty_parent_dirs(const std::filesystem::path& vault_root,
                                   const std::filesystem::path& removed_file, platform::FileOps& ops);

}  // namespace noteloom::sync
