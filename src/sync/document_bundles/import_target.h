// Where a document import may put its page: the target rules every import path passes before the
// journal reserves it or installs a page there.
//
//   auto target = import_path(vault, "Imported/Report 2024.md", FolderCreation::kCreate);
//   if (!target) return target.failure();   // invalid-path kind carrying the path, or io
//
// The rules are stricter than a page path's (safe_path): no hidden segment, no "_assets" folder,
// no URL-special or control characters, at most 1,000 bytes, and no folder on the way that is a
// symbolic link, so an import never lands outside the vault or in the app's own folders.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/file_ops.h"
#include "sync/api/sync_error.h"

namespace noteloom::sync::document_bundles {

enum class FolderCreation { kLeaveMissing, kCreate };

// The canonical vault joined with `relative` once it passes the target rules. Missing folders on
// the way are created (each followed by a flush of its parent) with kCreate and left missing
// otherwise. Refusals are the invalid-path kind carrying `relative` as given; an unresolvable vault
// or a folder that cannot be made is the io kind. Takes no lock.
SyncResult<std::filesystem::path> import_path(const std::filesystem::path& vault, std::string_view relative,
                                              FolderCreation folders,
                                              platform::FileOps& ops = platform::default_file_ops());

}  // namespace noteloom::sync::document_bundles
