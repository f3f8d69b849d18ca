// The walk under the folder tree: every visible folder below a folder, listed on several threads,
// with each folder's kept entries sorted by name byte for byte. folder_tree.cpp turns the result
// into VaultNode records or straight into the reply's JSON text.
//
// What is kept (is_hidden names left out with everything below them; folders, symbolic links to
// folders inside the vault included; ".md" pages, and every file below "_assets"; a link out of
// the vault or to one of its own ancestor folders left out) is the folder tree's rule, documented
// in folder_tree.h. Thread count never changes the result.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "vault/queries/vault_walk.h"

namespace noteloom::vault {

// One visible folder as listed. Names and paths are raw file-system bytes.
struct FolderListing {
  std::string name;      // the folder's own name
  std::string relative;  // its vault-relative path
  std::uint64_t page_count = 0;
  std::vector<FolderListing> folders;  // its visible sub-folders, sorted by name

  struct Name {
    std::uint32_t offset;
    std::uint32_t size;
  };
  std::string names;        // the kept files' names, one after another, in listing order
  std::vector<Name> files;  // the kept files, sorted by name
  std::string_view file_name(Name file) const {
    return std::string_view(names).substr(file.offset, file.size);
  }

  // The walk's own: the folder's identity and the folder it was found in, to cut link cycles.
  dev_t device = 0;
  ino_t inode = 0;
  const FolderListing* parent = nullptr;
};

// The listing of `folder`, named `name`, whose vault-relative path is `relative`, and of every
// visible folder below it. `vault_root` is the vault directory with every link resolved ("" when
// it cannot be resolved, which leaves every symbolic link out). Never fails: a folder that cannot
// be listed is empty, an entry that vanishes is skipped or kept as a file.
FolderListing list_folder_tree(const std::filesystem::path& folder, std::string name, std::string relative,
                               const std::filesystem::path& vault_root, ScanThreads threads);

}  // namespace noteloom::vault
