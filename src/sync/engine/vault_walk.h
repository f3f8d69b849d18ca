// The local scan's walk of the vault folder: every regular file that takes part in sync, found
// through FileOps without following any symbolic link inside the vault.
//
//   SyncStatus walked = walk_vault(ops, root, [&](const WalkedFile& file) { ... });
//
// What the walk could not look at is reported, so that the caller never takes an unreadable folder
// for an empty one: a folder that cannot be opened or listed, or an entry whose status cannot be
// read, for any reason but "does not exist", is named in `unreadable`.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

#include "platform/file_ops.h"
#include "sync/api/sync_error.h"

namespace noteloom::sync {

// One regular file in sync scope. Everything is only valid during the callback, except the folder
// handle, which the callback may keep (it holds the descriptor of the file's folder open).
struct WalkedFile {
  const std::shared_ptr<const platform::UniqueFd>& folder;
  std::string_view name;    // the file's name in `folder`
  const std::string& path;  // vault-relative, "/" separators
  const struct stat& info;  // read without following a link
};

// Vault-relative paths that the walk could not read: neither the path nor anything below it may
// be taken for gone.
class UnreadablePaths {
 public:
  void add(std::string path) { paths_.insert(std::move(path)); }
  bool empty() const { return paths_.empty(); }
  // True when `path` or one of its folders is unreadable.
  bool covers(std::string_view path) const;

 private:
  std::unordered_set<std::string> paths_;
};

// Walks `vault_root` (followed when it is itself a link) depth first with an explicit stack, so
// that deep trees cost no native stack. Names that are excluded or that do not key faithfully are
// skipped (a folder with all it holds); so are links, special files and files outside the sync
// scope. Fails (Io kind) only when the vault folder itself cannot be opened or listed; the
// callback may have been called for some files before a listing failure of the vault folder.
// The walk holds one descriptor per folder still to enter whose siblings are not all entered
// yet, plus whatever handles the callback keeps; a folder that cannot be opened for lack of
// descriptors is reported unreadable.
SyncStatus walk_vault(platform::FileOps& ops, const std::filesystem::path& vault_root,
                      const std::function<void(const WalkedFile&)>& on_file, UnreadablePaths& unreadable);

}  // namespace noteloom::sync
