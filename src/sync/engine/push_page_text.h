// Reading a page's text for a push: through the vault's path resolver, never through a symbolic
// link, only a regular file, and with a size limit, so that a page swapped for a link, a pipe or
// a huge file between the scan and the push is refused instead of read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/file_ops.h"
#include "sync/api/sync_error.h"

namespace noteloom::sync {

// The largest page a push sends; a page of exactly this size is sent.
inline constexpr std::uint64_t kMaxPushPageBytes = 16ull * 1024 * 1024;

// The whole text of the page `path` (vault-relative) below `vault_root`. A path the resolver
// refuses or that leads through a link is InvalidPath; a link as the page itself, something that
// is not a regular file, a page over kMaxPushPageBytes, text that is not UTF-8 and every read
// failure are Io errors. Blocks on file input; no locks.
SyncResult<std::string> read_push_page_text(platform::FileOps& file_ops,
                                            const std::filesystem::path& vault_root, const std::string& path);

}  // namespace noteloom::sync
