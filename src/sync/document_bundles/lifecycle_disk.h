// The disk step of a finishing Trash or restore: the page file set aside in its Trash archive and
// removed, or the restored page created where nothing exists. Each table row of these steps can be
// met again after a crash, so running a step twice finishes what the first run left.
//
// Local material is never overwritten: the archive is a hard link made only when no archive
// exists, a page whose bytes differ from the operation's hash is left in place, and a restore
// creates its page only at an absent path.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "lib/json.h"
#include "platform/file_ops.h"
#include "sync/api/sync_error.h"

namespace noteloom::sync::document_bundles {

// A file operation's outcome, its failure as the io kind with the operation's own text.
Status<SyncError> io_status(const Status<>& status);

// True when the name's own metadata can be read (a symbolic link counts, dangling or not).
bool name_exists(const std::filesystem::path& path);

// Whether the file at `path` holds bytes hashing to `hash` (SHA-256 hex); io kind when it cannot
// be read.
SyncResult<bool> hashes_to(const std::filesystem::path& path, std::string_view hash);

// Removes the page file `page` (absolute) and flushes its folder; io kind on failure.
Status<SyncError> remove_page(const std::filesystem::path& page, platform::FileOps& ops);

// Trash: `page` (absolute) goes to `archive` by a hard link and is then removed, each followed by
// its flush, when its bytes hash to `disk_hash`; a page already gone with an equal archive is done.
Status<SyncError> trash_page(const std::filesystem::path& page, const std::filesystem::path& archive,
                             std::string_view disk_hash, platform::FileOps& ops);

// Restore: `content` (the receipt's revision content) becomes the page at `relative`, created only
// where nothing exists; a page that already holds exactly those bytes is done.
Status<SyncError> restore_page(const std::filesystem::path& vault, std::string_view relative,
                               const std::filesystem::path& page, const Json& content,
                               platform::FileOps& ops);

}  // namespace noteloom::sync::document_bundles
