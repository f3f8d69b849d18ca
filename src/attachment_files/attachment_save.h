// Saving a copy of an attachment where the user chooses: the copy lands in a hidden temporary
// file in the destination folder, is checked against the source's SHA-256, and is then given
// the chosen name by a hard link, which never replaces an existing file. The temporary file is
// always removed.
//
// Threading: blocking; run on the blocking pool.
#pragma once

#include <filesystem>
#include <string>

#include "lib/result.h"

namespace noteloom::attachment_files {

// Copies `source` to `destination`; the failure texts are the user's sentences or the system's.
Status<> save_verified_copy(const std::filesystem::path& source, const std::filesystem::path& destination);

}  // namespace noteloom::attachment_files
