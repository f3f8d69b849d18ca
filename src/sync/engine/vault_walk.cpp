// The scan's walk; see vault_walk.h.
//
// Entries come straight from the folder listing with their type where the file system reports
// it, so folders and links cost no status read and files outside the sync scope are dropped on
// their name alone; only candidate files (and entries of unknown type) are looked at with fstatat.
#include "sync/engine/vault_walk.h"

#include <dirent.h>
#include <fcntl.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "sync/engine/sync_scope.h"

namespace noteloom::sync {
namespace {

using Folder = std::shared_ptr<const platform::UniqueFd>;

// A folder found in a listing and not entered yet. Holding the parent keeps its descriptor open
// until every child has been opened from it.
struct PendingFolder {
  Folder parent;
  std::string name;
  std::string path;
};

class Walker {
 public:
  Walker(platform::FileOps& ops, const std::function<void(const WalkedFile&)>& on_file,
         UnreadablePaths& unreadable)
      : ops_(ops), on_file_(on_file), unreadable_(unreadable) {}

  Result<Unit, platform::OsError> list(const Folder& folder, const std::string& path) {
    return ops_.list_directory(folder->get(), [&](std::string_view name, unsigned char type) {
      on_entry(folder, path, name, type);
    });
  }

  // Enters every folder found so far, and those found inside them, until none is left.
  void drain() {
    while (!pending_.empty()) {
      PendingFolder next = std::move(pending_.back());
      pending_.pop_back();
      auto opened = ops_.open_directory_at(next.parent->get(), next.name, /*follow_final_link=*/false);
      next.parent.reset();
      if (!opened) {
        note_failure(opened.error(), next.path);
        continue;
      }
      const Folder folder = std::make_shared<const platform::UniqueFd>(std::move(*opened));
      if (auto listed = list(folder, next.path); !listed) note_failure(listed.error(), next.path);
    }
  }

 private:
  void on_entry(const Folder& folder, const std::string& prefix, std::string_view name, unsigned char type) {
    if (is_excluded_name(name) || !keys_faithfully(name)) return;
    if (type != DT_UNKNOWN && type != DT_DIR && type != DT_REG) return;  // links and special files
    path_.assign(prefix);
    if (!path_.empty()) path_ += '/';
    path_ += name;
    if (type == DT_DIR) {
      pending_.push_back({folder, std::string(name), path_});
      return;
    }
    if (type == DT_REG && !in_sync_scope(path_)) return;
    auto info = ops_.status_at(folder->get(), std::filesystem::path(name));
    if (!info) {
      note_failure(info.error(), path_);
      return;
    }
    if (S_ISDIR(info->st_mode)) {
      pending_.push_back({folder, std::string(name), path_});
      return;
    }
    if (!S_ISREG(info->st_mode) || !in_sync_scope(path_)) return;
    on_file_(WalkedFile{folder, name, path_, *info});
  }

  // Something that vanished while the walk went by is simply gone; anything else could not be
  // read and must not pass for gone.
  void note_failure(const platform::OsError& error, const std::string& path) {
    if (error.number != ENOENT) unreadable_.add(path);
  }

  platform::FileOps& ops_;
  const std::function<void(const WalkedFile&)>& on_file_;
  UnreadablePaths& unreadable_;
  std::vector<PendingFolder> pending_;
  std::string path_;
};

}  // namespace

bool UnreadablePaths::covers(std::string_view path) const {
  if (paths_.empty()) return false;
  for (;;) {
    if (paths_.contains(std::string(path))) return true;
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return false;
    path = path.substr(0, slash);
  }
}

SyncStatus walk_vault(platform::FileOps& ops, const std::filesystem::path& vault_root,
                      const std::function<void(const WalkedFile&)>& on_file, UnreadablePaths& unreadable) {
  const auto refuse = [&](const platform::OsError& error) {
    return fail(
        SyncError::io("The vault folder " + vault_root.string() + " cannot be read: " + error.text()));
  };
  auto opened = ops.open_directory_at(AT_FDCWD, vault_root, /*follow_final_link=*/true);
  if (!opened) return refuse(opened.error());
  Walker walker(ops, on_file, unreadable);
  {
    const Folder root = std::make_shared<const platform::UniqueFd>(std::move(*opened));
    if (auto listed = walker.list(root, ""); !listed) return refuse(listed.error());
  }
  walker.drain();
  return Unit{};
}

}  // namespace noteloom::sync
