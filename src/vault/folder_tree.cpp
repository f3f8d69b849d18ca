#include "vault/folder_tree.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "vault/folder_tree_text.h"
#include "vault/folder_tree_walk.h"
#include "vault/unicode_text.h"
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

FolderListing list_tree(const fs::path& folder, const fs::path& vault, ScanThreads threads) {
  std::error_code ec;
  const fs::path root = fs::canonical(vault, ec);
  return list_folder_tree(folder, last_name(folder), relative_text(folder, vault), root, threads);
}

VaultNode to_node(const FolderListing& listing) {
  VaultNode node;
  node.name = to_utf8_lossy(listing.name);
  node.path = to_utf8_lossy(listing.relative);
  node.is_dir = true;
  node.page_count = listing.page_count;
  node.children.reserve(listing.folders.size() + listing.files.size());
  for (const FolderListing& folder : listing.folders) node.children.push_back(to_node(folder));
  for (const FolderListing::Name file : listing.files) {
    const std::string_view name = listing.file_name(file);
    VaultNode& child = node.children.emplace_back();
    child.name = to_utf8_lossy(name);
    child.path = to_utf8_lossy(listing.relative.empty() ? std::string(name)
                                                        : listing.relative + "/" + std::string(name));
  }
  return node;
}

bool is_folder(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

constexpr const char* kNotADirectory = "Path does not exist or is not a directory";

}  // namespace

VaultNode build_tree(const fs::path& folder, const fs::path& vault, ScanThreads threads) {
  return to_node(list_tree(folder, vault, threads));
}

Result<VaultNode> open_vault_blocking(const fs::path& vault, ScanThreads threads) {
  if (!is_folder(vault)) return fail(kNotADirectory);
  return build_tree(vault, vault, threads);
}

Result<std::string> open_vault_json_text(const fs::path& vault, ScanThreads threads) {
  if (!is_folder(vault)) return fail(kNotADirectory);
  return folder_tree_json_text(list_tree(vault, vault, threads), threads);
}

}  // namespace noteloom::vault
