// The file primitives of the vault operations, with errors in the system's words
// ("No such file or directory (os error 2)") so each operation can pass them on or prefix them.
//
// Every write of a user file replaces it atomically (replace_file), so a full disk, an error or a
// kill leaves the old or the new bytes. None of these functions takes a lock; all are safe to call
// from any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "lib/result.h"
#include "platform/file_ops.h"

namespace noteloom::vault {

// A failed read: the system's error number (0 when the bytes were read but are not UTF-8) and its
// text ("stream did not contain valid UTF-8" for invalid text).
struct ReadFailure {
  int error_number = 0;
  std::string text;
};

inline constexpr const char* kInvalidUtf8Text = "stream did not contain valid UTF-8";

// Whether a read follows a symbolic link in the final component of its path.
enum class FinalLink { kFollow, kRefuse };

// The whole file as UTF-8 text. With FinalLink::kRefuse a link at the end fails ("Too many
// levels of symbolic links"), for paths already resolved link-free.
Result<std::string, ReadFailure> read_text_file(const std::filesystem::path& path,
                                                FinalLink final_link = FinalLink::kFollow);

// Creates or replaces `path` with `bytes` atomically (hidden temporary file beside it, flushed,
// renamed over it, folder flushed). A failure leaves the old file, or none, and no temporary
// file. An existing file keeps its permission bits; a new one gets 0666 less the umask.
Status<> replace_file(const std::filesystem::path& path, std::string_view bytes,
                      platform::FileOps& ops = platform::default_file_ops());

// Where creating a new file failed.
enum class CreateStep { kCreate, kWrite, kLink, kFlushFolder };
struct CreateFailure {
  CreateStep step;
  std::string text;  // the system's text
};

// Creates `target` holding `bytes` without ever replacing what has that name and without ever
// leaving a partial file: the bytes go to a hidden temporary file in the same folder
// (".noteloom-create-<nanoseconds>.tmp"), are flushed, and the file is hard-linked to its name;
// the temporary name is always removed, and the folder is flushed. The folder must exist.
Result<Unit, CreateFailure> create_new_file(const std::filesystem::path& target, std::string_view bytes,
                                            platform::FileOps& ops = platform::default_file_ops());

// Creates `target` holding `bytes` unless something already has that name, in which case nothing
// is written: for seeded pages, default templates and folder markers, which never replace what the
// user has. Errors: the system's text.
Status<> seed_file(const std::filesystem::path& target, std::string_view bytes,
                   platform::FileOps& ops = platform::default_file_ops());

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
