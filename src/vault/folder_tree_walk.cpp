// Each folder is one task: open it by its path below the walked folder, read its listing with
// getdents64 into the thread's own buffer, keep what the tree shows, sort, and queue the kept
// sub-folders. The kind of an entry comes from the listing itself; only folders (for their
// identity, which cuts link cycles), symbolic links and entries of unknown kind cost a status
// call, so a folder of pages is listed without one system call per page. Every listing is filled
// in place by the task that lists it, so the thread that happens to take a task changes nothing.
#include "vault/folder_tree_walk.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/dir_entries.h"
#include "platform/unique_fd.h"
#include "vault/queries/scan_helpers.h"
#include "vault/vault_paths.h"

namespace noteloom::vault {
namespace fs = std::filesystem;
namespace {

bool ends_with_md(std::string_view name) { return name.ends_with(".md"); }

// `name` inside the folder at vault-relative `parent` ("" for the vault itself).
std::string child_path(const std::string& parent, std::string_view name) {
  std::string path;
  path.reserve(parent.size() + 1 + name.size());
  path.append(parent);
  if (!parent.empty()) path.push_back('/');
  path.append(name);
  return path;
}

// True when `listing` or one of the folders it was found in is the folder (device, inode).
bool is_open_folder(const FolderListing* listing, dev_t device, ino_t inode) {
  for (; listing != nullptr; listing = listing->parent) {
    if (listing->device == device && listing->inode == inode) return true;
  }
  return false;
}

class FolderLister {
 public:
  FolderLister(const fs::path& folder, std::size_t skip, const fs::path& vault_root, unsigned threads)
      : folder_(folder.native()),
        skip_(skip),
        vault_root_(vault_root),
        folder_fd_(::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)),
        buffers_(threads) {}

  bool opened() const { return folder_fd_.valid(); }

  // Identifies the walked folder itself (the first ancestor of every link cycle).
  void identify(FolderListing& root) const {
    struct stat info {};
    if (::fstat(folder_fd_.get(), &info) != 0) return;
    root.device = info.st_dev;
    root.inode = info.st_ino;
  }

  // Lists `listing` and appends its kept sub-folders to `found`.
  void list(FolderListing& listing, unsigned worker, std::vector<FolderListing*>& found) {
    const char* below = listing.relative.size() > skip_ ? listing.relative.c_str() + skip_ : ".";
    const platform::UniqueFd dir(::openat(folder_fd_.get(), below, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return;
    const bool in_assets = listing.relative == "_assets" || listing.relative.starts_with("_assets/");
    std::vector<Folder> folders;
    // WARNING: the buffer is reused for every folder this thread lists: each kept name is copied
    // out before the next read writes over it.
    platform::for_each_dir_entry(dir.get(), buffers_[worker], [&](const char* name, unsigned char type) {
      add(listing, dir.get(), name, type, in_assets, folders);
    });
    const auto names_of = [&](FolderListing::Name a, FolderListing::Name b) {
      return listing.file_name(a) < listing.file_name(b);
    };
    std::sort(listing.files.begin(), listing.files.end(), names_of);
    std::sort(folders.begin(), folders.end(),
              [](const Folder& a, const Folder& b) { return a.name < b.name; });
    listing.folders.resize(folders.size());
    for (std::size_t i = 0; i < folders.size(); ++i) {
      FolderListing& child = listing.folders[i];
      child.relative = child_path(listing.relative, folders[i].name);
      child.name = std::move(folders[i].name);
      child.device = folders[i].device;
      child.inode = folders[i].inode;
      child.parent = &listing;
    }
    for (auto it = listing.folders.rbegin(); it != listing.folders.rend(); ++it) found.push_back(&*it);
  }

 private:
  struct Folder {
    std::string name;
    dev_t device;
    ino_t inode;
  };

  // Keeps the entry `name` of `listing` (open as `dir_fd`) as a file or a folder, or leaves it out.
  void add(FolderListing& listing, int dir_fd, const char* name_text, unsigned char type, bool in_assets,
           std::vector<Folder>& folders) const {
    const std::string_view name(name_text);
    if (name == "." || name == ".." || is_hidden(name)) return;
    bool is_link = type == DT_LNK;
    struct stat info {};
    bool have_status = false;  // `info` holds the entry's status with links followed
    if (type == DT_UNKNOWN) {
      if (::fstatat(dir_fd, name_text, &info, AT_SYMLINK_NOFOLLOW) != 0) return;
      is_link = S_ISLNK(info.st_mode);
      have_status = !is_link;
    }
    // The tree shows only what the vault's commands can reach: a link that leads out of the vault,
    // or nowhere, is left out.
    if (is_link && !link_stays_inside(listing, name)) return;
    if (is_link || type == DT_DIR) have_status = ::fstatat(dir_fd, name_text, &info, 0) == 0;
    if (have_status && S_ISDIR(info.st_mode)) {
      if (!is_open_folder(&listing, info.st_dev, info.st_ino)) {
        folders.push_back({std::string(name), info.st_dev, info.st_ino});
      }
      return;
    }
    const bool page = ends_with_md(name);
    if (!page && !in_assets && !(listing.relative.empty() && name == "_assets")) return;
    if (page) ++listing.page_count;
    listing.files.push_back(
        {static_cast<std::uint32_t>(listing.names.size()), static_cast<std::uint32_t>(name.size())});
    listing.names.append(name);
  }

  bool link_stays_inside(const FolderListing& listing, std::string_view name) const {
    if (vault_root_.empty()) return false;
    std::string link = folder_;
    if (listing.relative.size() > skip_) link.append("/").append(listing.relative, skip_);
    link.append("/").append(name);
    const std::unique_ptr<char, decltype(&std::free)> target(::realpath(link.c_str(), nullptr), &std::free);
    return target != nullptr && path_is_within(vault_root_, fs::path(target.get()));
  }

  std::string folder_;
  std::size_t skip_;  // the length of the walked folder's own relative path, with its "/"
  const fs::path& vault_root_;
  platform::UniqueFd folder_fd_;
  std::vector<std::unique_ptr<char[]>> buffers_;  // each thread's listing buffer, made on first use
};

// Lists every folder from `root` down on `threads` threads: a shared stack of folders to list.
void list_all(FolderLister& lister, FolderListing& root, unsigned threads) {
  if (threads <= 1) {
    std::vector<FolderListing*> stack{&root};
    while (!stack.empty()) {
      FolderListing* listing = stack.back();
      stack.pop_back();
      lister.list(*listing, 0, stack);
    }
    return;
  }
  std::mutex mutex;
  std::condition_variable ready;
  std::vector<FolderListing*> stack{&root};
  std::size_t busy = 0;
  run_on_helpers(threads, [&](unsigned worker) {
    // WARNING: reused from folder to folder: emptied before each one, as list() only appends.
    std::vector<FolderListing*> found;
    std::unique_lock lock(mutex);
    for (;;) {
      ready.wait(lock, [&] { return !stack.empty() || busy == 0; });
      if (stack.empty()) return;  // nothing queued and nobody listing: the tree is done
      FolderListing* listing = stack.back();
      stack.pop_back();
      ++busy;
      lock.unlock();
      found.clear();
      lister.list(*listing, worker, found);
      lock.lock();
      --busy;
      stack.insert(stack.end(), found.begin(), found.end());
      if (!found.empty() || busy == 0) ready.notify_all();
    }
  });
}

}  // namespace

FolderListing list_folder_tree(const fs::path& folder, std::string name, std::string relative,
                               const fs::path& vault_root, ScanThreads threads) {
  FolderListing root;
  root.name = std::move(name);
  root.relative = std::move(relative);
  const std::size_t skip = root.relative.empty() ? 0 : root.relative.size() + 1;
  const unsigned count = resolve_thread_count(threads);
  FolderLister lister(folder, skip, vault_root, count);
  if (!lister.opened()) return root;
  lister.identify(root);
  list_all(lister, root, count);
  return root;
}

}  // namespace noteloom::vault
