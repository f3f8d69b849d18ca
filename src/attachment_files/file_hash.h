// The one content hash of the system: SHA-256 of a file, streamed.
#pragma once

#include <filesystem>
#include <string>

#include "lib/result.h"

namespace noteloom::attachment_files {

// The file's SHA-256 as 64 lower-case hexadecimal digits. Reads 64 KiB blocks until end of file
// and never holds the whole file in memory. Errors: the system's text when the file cannot be
// opened or read ("No such file or directory (os error 2)"). Thread-safe; no locks.
Result<std::string> hash_file(const std::filesystem::path& path);

// The same hash of the regular file open as `fd`, read from its current offset to its end; the
// descriptor stays open and owned by the caller. A descriptor of anything but a regular file
// fails (a folder or a pipe has no content to hash). Thread-safe for distinct descriptors.
Result<std::string> hash_fd(int fd);

}  // namespace noteloom::attachment_files
