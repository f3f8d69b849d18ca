// The file facilities that guarded writes and the sync engine rely on beyond std::filesystem: hard
// links that never replace a file, renames that never replace one, flushing a folder after such a
// change, exclusive creation of a file that must not exist yet, removal of files and empty folders,
// and walking a folder tree without following links; plus the whole-file atomic write built from
// them (temporary file beside the target, flush, rename, folder flush).
//
// They sit behind the FileOps interface so that crash and fault tests can replace one call (an
// fsync that fails, a link that races) and leave the rest real:
//
//   class FailingSync : public RealFileOps {
//     Status<> sync_directory(const std::filesystem::path&) override { return fail("Input/output error (os
//     error 5)"); }
//   };
//
// Errors are the system's description followed by " (os error N)", without any prefix: callers
// add their own. All functions are thread-safe; none follows a symbolic link in the final
// component of a path it creates.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "lib/result.h"
#include "platform/unique_fd.h"

namespace noteloom::platform {

// "No such file or directory (os error 2)".
std::string os_error_text(int error_number);
// The same form for a system or generic error code; other categories give their bare message.
std::string os_error_text(const std::error_code& ec);

// Twelve random lower-case letters and digits, for the names of temporary files.
std::string random_name_suffix();

// A failed system call of the folder-walking operations, kept as its number so that callers can
// tell "does not exist" from other failures.
struct OsError {
  int number = 0;
  std::string text() const { return os_error_text(number); }
};

class FileOps {
 public:
  virtual ~FileOps() = default;

  // Creates `target` as a second name of `source` (link(2)). Never replaces: when `target`
  // exists, even as a dangling symbolic link, fails with "File exists (os error 17)".
  virtual Status<> hard_link_no_replace(const std::filesystem::path& source,
                                        const std::filesystem::path& target) = 0;

  // Renames `source` to `target` only if `target` does not exist (renameat2 with
  // RENAME_NOREPLACE); fails with "File exists (os error 17)" otherwise.
  virtual Status<> rename_no_replace(const std::filesystem::path& source,
                                     const std::filesystem::path& target) = 0;

  // Renames `source` to `target`, atomically replacing any file of that name (rename(2)).
  virtual Status<> rename_replace(const std::filesystem::path& source,
                                  const std::filesystem::path& target) = 0;

  // Makes the entries of folder `dir` durable (fsync on the folder), after a link, rename or
  // create inside it.
  virtual Status<> sync_directory(const std::filesystem::path& dir) = 0;

  // Creates `path` for writing with O_CREAT|O_EXCL and `mode` (before the umask); fails with
  // "File exists (os error 17)" when anything, a symbolic link included, has that name.
  virtual Result<UniqueFd> create_exclusive(const std::filesystem::path& path, mode_t mode) = 0;

  // Writes all of `bytes` to `fd` and flushes it to disk (fsync).
  virtual Status<> write_all_and_sync(int fd, std::span<const std::uint8_t> bytes) = 0;

  // Removes the name `path` (unlink(2)): a file, or a symbolic link itself, never a folder. Fails
  // with "No such file or directory (os error 2)" when nothing has that name.
  virtual Status<> remove_file(const std::filesystem::path& path) = 0;

  // Removes the folder `path` when it is empty (rmdir(2)). A folder that holds anything fails with
  // ENOTEMPTY; a missing one with ENOENT.
  virtual Result<Unit, OsError> remove_empty_directory(const std::filesystem::path& path) = 0;

  // ---- Walking a folder tree without following links ----
  // `parent_fd` is an open folder or AT_FDCWD; `name` is relative to it (or absolute). All
  // descriptors are opened close-on-exec.

  // Opens a folder for listing. With `follow_final_link` false a symbolic link in the last
  // component fails (ELOOP or ENOTDIR) instead of being followed.
  virtual Result<UniqueFd, OsError> open_directory_at(int parent_fd, const std::filesystem::path& name,
                                                      bool follow_final_link) = 0;

  // Calls `on_entry(name, d_type)` for every entry of the open folder `dir_fd` except "." and
  // "..". `d_type` may be DT_UNKNOWN on file systems that do not report it. A read error fails the
  // listing after the entries read before it were handed on.
  // WARNING: `name` is only valid during the call.
  virtual Result<Unit, OsError> list_directory(
      int dir_fd, const std::function<void(std::string_view name, unsigned char d_type)>& on_entry) = 0;

  // The status of `name` in `dir_fd` without following a final symbolic link (fstatat with
  // AT_SYMLINK_NOFOLLOW).
  virtual Result<struct stat, OsError> status_at(int dir_fd, const std::filesystem::path& name) = 0;

  // Opens `name` in `dir_fd` read-only, refusing a symbolic link in the last component (ELOOP).
  // Never waits for a writer when `name` is a pipe (opened non-blocking).
  virtual Result<UniqueFd, OsError> open_read_at(int dir_fd, const std::filesystem::path& name) = 0;

  // Which permission bits a replaced file ends with.
  enum class ModeOfExisting {
    kReplace,  // always `mode` (before the umask)
    kKeep,     // an existing regular file keeps its own bits; a new file gets `mode`
  };

  // Replaces `target` with `bytes` so that a crash, a full disk or any failure leaves either the
  // old or the new content: writes a hidden temporary file beside it (".<name>.tmp-<random>",
  // created exclusively), flushes it, renames it over `target` and flushes the folder. The
  // temporary file is removed on failure.
  Status<> write_file_atomic(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                             mode_t mode, ModeOfExisting existing = ModeOfExisting::kReplace);
};

// The real file system.
class RealFileOps : public FileOps {
 public:
  Status<> hard_link_no_replace(const std::filesystem::path& source,
                                const std::filesystem::path& target) override;
  Status<> rename_no_replace(const std::filesystem::path& source,
                             const std::filesystem::path& target) override;
  Status<> rename_replace(const std::filesystem::path& source, const std::filesystem::path& target) override;
  Status<> sync_directory(const std::filesystem::path& dir) override;
  Result<UniqueFd> create_exclusive(const std::filesystem::path& path, mode_t mode) override;
  Status<> write_all_and_sync(int fd, std::span<const std::uint8_t> bytes) override;
  Status<> remove_file(const std::filesystem::path& path) override;
  Result<Unit, OsError> remove_empty_directory(const std::filesystem::path& path) override;
  Result<UniqueFd, OsError> open_directory_at(int parent_fd, const std::filesystem::path& name,
                                              bool follow_final_link) override;
  Result<Unit, OsError> list_directory(
      int dir_fd, const std::function<void(std::string_view name, unsigned char d_type)>& on_entry) override;
  Result<struct stat, OsError> status_at(int dir_fd, const std::filesystem::path& name) override;
  Result<UniqueFd, OsError> open_read_at(int dir_fd, const std::filesystem::path& name) override;
};

// The process-wide real implementation.
FileOps& real_file_ops();

// The file operations the application's writes and sync passes use unless a caller hands in its
// own: real_file_ops(), or what the executable's main installed before start-up (a test build of
// the executable that stops itself at a chosen write, for instance).
FileOps& default_file_ops();
// Makes `ops` the process's default_file_ops(). `ops` must live until the process exits.
// REQUIRES: called before any other thread starts and before any default_file_ops() call.
void set_default_file_ops(FileOps& ops);

}  // namespace noteloom::platform
