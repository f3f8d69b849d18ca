#include "vault/folder_tree.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "vault/vault_io.h"
#include "vault/vault_paths.h"

namespace noteloom::vault {
namespace fs = std::filesystem;
namespace {

// The last component's name; empty when the path ends in the root or "..".
std::string last_name(const fs::path& path) {
  const auto parts = path_components(path);
  if (parts.empty() || parts.back() == "/" || parts.back() == "..") return {};
  return parts.back();
}

// `path` with `base` removed from its front, joined with "/"; the whole path when `base` is not a
// prefix of it.
std::string relative_text(const fs::path& path, const fs::path& base) {
  const auto p = path_components(path);
  const auto b = path_components(base);
  if (b.size() > p.size() || !std::equal(b.begin(), b.end(), p.begin())) return path.native();
  std::string out;
  for (std::size_t i = b.size(); i < p.size(); ++i) {
    if (!out.empty()) out += '/';
    out += p[i];
  }
  return out;
}

// `name` inside the folder at vault-relative `parent` ("" for the vault itself).
std::string child_path(const std::string& parent, const std::string& name) {
  if (parent.empty()) return name;
  std::string path;
  path.reserve(parent.size() + 1 + name.size());
  path.append(parent).append("/").append(name);
  return path;
}

bool ends_with_md(const std::string& name) {
  return name.size() >= 3 && name.compare(name.size() - 3, 3, ".md") == 0;
}

struct FolderId {
  dev_t device;
  ino_t inode;
  bool operator==(const FolderId&) const = default;
};

// The folders on the current descent, to cut symbolic-link cycles.
using OpenFolders = std::vector<FolderId>;

// False for a symbolic link that leads out of the vault (canonical `root`) or nowhere: the tree
// shows only what the vault's commands can reach.
bool stays_inside(const fs::directory_entry& entry, const fs::path& root) {
  std::error_code ec;
  if (!entry.is_symlink(ec)) return true;
  const fs::path target = fs::canonical(entry.path(), ec);
  return !ec && !root.empty() && path_is_within(root, target);
}

VaultNode build_node(OpenFolders& open_folders, const fs::path& root, const fs::path& folder,
                     const std::string& relative) {
  VaultNode node;
  node.name = path_text(last_name(folder));
  node.path = path_text(relative);
  node.is_dir = true;
  node.page_count = 0;

  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return node;

  struct Entry {
    std::string name;
    fs::path path;
    FolderId id{};
  };
  std::vector<Entry> folders;
  std::vector<Entry> files;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().native();
    if (is_hidden(name) || !stays_inside(*it, root)) continue;
    const std::string child_relative = child_path(relative, name);
    struct stat info {};
    if (::stat(it->path().c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      const FolderId id{info.st_dev, info.st_ino};
      if (std::find(open_folders.begin(), open_folders.end(), id) != open_folders.end()) continue;
      folders.push_back({std::move(name), it->path(), id});
      continue;
    }
    const bool under_assets = child_relative == "_assets" || child_relative.rfind("_assets/", 0) == 0;
    const bool page = ends_with_md(name);
    if (!page && !under_assets) continue;
    if (page) ++*node.page_count;
    files.push_back({std::move(name), it->path(), {}});
  }

  const auto by_name = [](const Entry& a, const Entry& b) { return a.name < b.name; };
  std::sort(folders.begin(), folders.end(), by_name);
  std::sort(files.begin(), files.end(), by_name);

  for (const auto& entry : folders) {
    open_folders.push_back(entry.id);
    node.children.push_back(build_node(open_folders, root, entry.path, child_path(relative, entry.name)));
    open_folders.pop_back();
  }
  for (const auto& entry : files) {
    VaultNode file;
    file.name = path_text(entry.name);
    file.path = path_text(child_path(relative, entry.name));
    node.children.push_back(std::move(file));
  }
  return node;
}

}  // namespace

VaultNode build_tree(const fs::path& folder, const fs::path& vault) {
  OpenFolders open_folders;
  struct stat info {};
  if (::stat(folder.c_str(), &info) == 0) open_folders.push_back({info.st_dev, info.st_ino});
  std::error_code ec;
  const fs::path root = fs::canonical(vault, ec);
  return build_node(open_folders, root, folder, relative_text(folder, vault));
}

Result<VaultNode> open_vault_blocking(const fs::path& vault) {
  struct stat info {};
  if (::stat(vault.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return fail("Path does not exist or is not a directory");
  }
  return build_tree(vault, vault);
}

}  // namespace noteloom::vault
