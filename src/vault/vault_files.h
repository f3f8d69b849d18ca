// Single-file operations: the existence probe, raw byte writes (cover images and the like), and
// the placeholder-aware read that the whole-vault scans use.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"
#include "platform/file_ops.h"

namespace noteloom::vault {

// True when vault/`relative` exists (symbolic links followed: a dangling link is false). A path
// the vault's resolver refuses (absolute, "..", NUL, a link out of the vault) is false. Never
// fails.
bool check_path_exists(const std::filesystem::path& vault, std::string_view relative);

// Creates the target's parent folders and replaces vault/`relative` with `bytes` atomically (a
// failure leaves the old file, or none). Refuses, before creating anything, a path the vault's
// resolver refuses (absolute, "..", NUL, a link out of the vault, the app's own state). Errors:
// the system's text when a folder cannot be created, "Failed to write file: <text>" otherwise.
Status<> write_binary_file(const std::filesystem::path& vault, std::string_view relative,
                           const std::vector<std::uint8_t>& bytes,
                           platform::FileOps& ops = platform::default_file_ops());

// The page's whole text, or "" for a cloud placeholder (which is neither read nor downloaded).
// Errors: the read's own text (missing file, a folder, text that is not UTF-8); callers decide.
// Thread-safe; used from the blocking pool.
Result<std::string> read_index_content(const std::filesystem::path& page);

}  // namespace noteloom::vault
