// The folder tree's reply written as JSON text straight from the walk's listings.
//
// A large vault's tree has a node per page: building a record and then a JSON value per node, and
// serialising those, costs several times the walk. The text is written here instead, byte for
// byte as the serialiser writes to_json(VaultNode) (keys in its order: "children", "is_dir",
// "name", "page_count", "path"; names made UTF-8 first, then escaped exactly as it escapes them).
#pragma once

#include <string>

#include "vault/folder_tree_walk.h"

namespace noteloom::vault {

// The JSON text of the node of `root` and everything below it. Each folder's own part (its files
// and its closing keys) is written on one of `threads` threads, then the parts are joined in tree
// order.
std::string folder_tree_json_text(const FolderListing& root, ScanThreads threads);

}  // namespace noteloom::vault
