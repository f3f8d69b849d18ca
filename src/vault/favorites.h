// The favourites list: "_meta/favorites.json", a JSON array of vault-relative page paths in the
// order the user added them, written with two-space indentation ("[]" when empty).
//
// Synchronous commands on the main thread, one at a time, so toggle_favorite's read, change and
// rewrite never interleave with another favourites command. No locks of their own.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "lib/result.h"
#include "platform/file_ops.h"

namespace noteloom::vault {

// The list in file order; empty when the file is missing or is not exactly a JSON array of
// strings. Errors: the system's text when an existing file cannot be read.
Result<std::vector<std::string>> get_favorites(const std::filesystem::path& vault);

// Replaces the file atomically with `favorites` unchanged (order and duplicates kept), creating
// "_meta" when needed. A failure leaves the old file whole.
Status<> set_favorites(const std::filesystem::path& vault, const std::vector<std::string>& favorites,
                       platform::FileOps& ops = platform::default_file_ops());

// Removes the first occurrence of `page` (result false) or appends it (result true), then writes
// the list. A file that cannot be read ends the call before anything is written; a missing or
// unparsable file counts as an empty list.
Result<bool> toggle_favorite(const std::filesystem::path& vault, const std::string& page,
                             platform::FileOps& ops = platform::default_file_ops());

// The file's text for `favorites`.
std::string favorites_file_text(const std::vector<std::string>& favorites);

}  // namespace noteloom::vault
