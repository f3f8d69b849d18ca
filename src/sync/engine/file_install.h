// Putting the cloud's bytes in a vault file's place, whole or not at all: a page is written through
// an atomic replacement, an attachment arrives as a finished download renamed over the file. Both
// return the file's modification time read right after, for its record.
//
//   std::int64_t mtime = 0;
//   replace_keeping_local(engine, path, rule, [&]() -> SyncStatus {
//     auto written = write_page_file(engine.file_ops(), target, content);
//     if (written) mtime = *written;
//     return written ? SyncStatus(Unit{}) : written.failure();
//   });
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "platform/file_ops.h"
#include "sync/api/sync_error.h"

namespace noteloom::sync {

// Replaces `target` with `content` (temporary file, flush, rename, folder flush). An existing file
// keeps its permission bits; a new one gets 0666 less the umask. The folder must exist. Io on failure,
// with `target` as it was.
SyncResult<std::int64_t> write_page_file(platform::FileOps& ops, const std::filesystem::path& target,
                                         std::string_view content);

// Renames the finished download `temp` over `target` and flushes the folder. Io on failure; the
// temporary file is then the caller's to remove.
SyncResult<std::int64_t> install_download(platform::FileOps& ops, const std::filesystem::path& temp,
                                          const std::filesystem::path& target);

}  // namespace noteloom::sync
