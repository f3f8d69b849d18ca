// The file primitives of the vault operations, with errors in the system's words
// ("No such file or directory (os error 2)") so each operation can pass them on or prefix them.
//
// Ordinary vault writes happen in place: create or truncate the file, write it, close it. None of
// these functions takes a lock; all are safe to call from any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "lib/result.h"

namespace noteloom::vault {

// A failed read: the system's error number (0 when the bytes were read but are not UTF-8) and its
// text ("stream did not contain valid UTF-8" for invalid text).
struct ReadFailure {
  int error_number = 0;
  std::string text;
};

inline constexpr const char* kInvalidUtf8Text = "stream did not contain valid UTF-8";

// The whole file as UTF-8 text.
Result<std::string, ReadFailure> read_text_file(const std::filesystem::path& path);

// Creates or truncates `path` (mode 0666 before the umask) and writes `bytes` to it.
Status<> write_file(const std::filesystem::path& path, std::string_view bytes);

// Creates `dir` and its missing ancestors (0777 before the umask); an existing folder is fine.
Status<> create_folders(const std::filesystem::path& dir);

// True when the status of `path` can be read, following symbolic links (a dangling link is false).
bool status_readable(const std::filesystem::path& path);

// "Message (os error N)" for a std::filesystem error.
std::string io_error_text(const std::error_code& ec);

// "No such file or directory (os error 2)" for a system error number.
std::string errno_text(int error_number);

// A path as UTF-8 text, invalid bytes replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace noteloom::vault
