#include "platform/file_ops.h"

#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <cerrno>
#include <memory>
#include <random>
#include <system_error>

namespace noteloom::platform {
namespace {

Failure<std::string> errno_failure() { return fail(os_error_text(errno)); }
Failure<OsError> os_failure() { return fail(OsError{errno}); }

// Folders are read in blocks of this size (getdents64).
constexpr std::size_t kListingBuffer = 32768;

// Room for the dot, ".tmp-" and the suffix within the 255 bytes a name may have.
constexpr std::size_t kMaxTemporaryStem = 200;

}  // namespace

std::string os_error_text(int error_number) {
  return std::system_category().message(error_number) + " (os error " + std::to_string(error_number) + ")";
}

std::string os_error_text(const std::error_code& ec) {
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
    return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
  }
  return ec.message();
}

std::string random_name_suffix() {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device device;
  std::uniform_int_distribution<int> pick(0, sizeof kAlphabet - 2);
  std::string suffix;
  for (int i = 0; i < 12; ++i) suffix += kAlphabet[pick(device)];
  return suffix;
}

Status<> RealFileOps::hard_link_no_replace(const std::filesystem::path& source,
                                           const std::filesystem::path& target) {
  // linkat without AT_SYMLINK_FOLLOW links `source` itself and fails with EEXIST whenever the
  // target name is taken: the kernel never replaces.
  if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), 0) != 0) return errno_failure();
  return ok_status();
}

Status<> RealFileOps::rename_no_replace(const std::filesystem::path& source,
                                        const std::filesystem::path& target) {
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0)
    return errno_failure();
  return ok_status();
}

Status<> RealFileOps::rename_replace(const std::filesystem::path& source,
                                     const std::filesystem::path& target) {
  if (::rename(source.c_str(), target.c_str()) != 0) return errno_failure();
  return ok_status();
}

Status<> RealFileOps::sync_directory(const std::filesystem::path& dir) {
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return errno_failure();
  if (::fsync(fd.get()) != 0) return errno_failure();
  return ok_status();
}

Result<UniqueFd> RealFileOps::create_exclusive(const std::filesystem::path& path, mode_t mode) {
  // O_EXCL also refuses a symbolic link of that name, dangling or not.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (!fd.valid()) return errno_failure();
  return fd;
}

Status<> RealFileOps::write_all_and_sync(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_failure();
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return errno_failure();
  return ok_status();
}

Status<> RealFileOps::remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) return errno_failure();
  return ok_status();
}

Result<Unit, OsError> RealFileOps::remove_empty_directory(const std::filesystem::path& path) {
  if (::rmdir(path.c_str()) != 0) return os_failure();
  return Unit{};
}

Result<UniqueFd, OsError> RealFileOps::open_directory_at(int parent_fd, const std::filesystem::path& name,
                                                         bool follow_final_link) {
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow_final_link ? 0 : O_NOFOLLOW);
  const int fd = ::openat(parent_fd, name.c_str(), flags);
  if (fd < 0) return os_failure();
  return UniqueFd(fd);
}

Result<Unit, OsError> RealFileOps::list_directory(
    int dir_fd, const std::function<void(std::string_view name, unsigned char d_type)>& on_entry) {
  // Straight from the kernel: a directory stream would cost an allocation and more system calls
  // per folder, and the scan lists every folder of the vault every few seconds.
  const auto buffer = std::make_unique_for_overwrite<char[]>(kListingBuffer);
  for (;;) {
    const ssize_t got = ::getdents64(dir_fd, buffer.get(), kListingBuffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return os_failure();
    if (got == 0) return Unit{};
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer.get() + at);
      at += entry->d_reclen;
      const std::string_view name(entry->d_name);
      if (name == "." || name == "..") continue;
      on_entry(name, entry->d_type);
    }
  }
}

Result<struct stat, OsError> RealFileOps::status_at(int dir_fd, const std::filesystem::path& name) {
  struct stat info {};
  if (::fstatat(dir_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return os_failure();
  return info;
}

Result<UniqueFd, OsError> RealFileOps::open_read_at(int dir_fd, const std::filesystem::path& name) {
  // O_NONBLOCK: a pipe that took a file's place between a listing and this open must not hold the
  // caller until a writer appears; regular files ignore the flag.
  const int fd = ::openat(dir_fd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return os_failure();
  return UniqueFd(fd);
}

Status<> FileOps::write_file_atomic(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                                    mode_t mode, ModeOfExisting existing) {
  const std::filesystem::path dir =
      target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  // The temporary name must fit where the target's name fits: a long name is cut short.
  std::string name = target.filename().string();
  if (name.size() > kMaxTemporaryStem) name.resize(kMaxTemporaryStem);
  const std::filesystem::path temp = dir / ("." + name + ".tmp-" + random_name_suffix());
  struct stat old {};
  const bool keep =
      existing == ModeOfExisting::kKeep && ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  auto fd = create_exclusive(temp, keep ? 0600 : mode);
  if (!fd) return fd.failure();
  Status<> written = ok_status();
  if (keep && ::fchmod(fd->get(), old.st_mode & 07777) != 0) written = errno_failure();
  if (written) written = write_all_and_sync(fd->get(), bytes);
  fd->reset();
  if (written) written = rename_replace(temp, target);
  if (!written) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    return written;
  }
  return sync_directory(dir);
}

FileOps& real_file_ops() {
  static RealFileOps ops;
  return ops;
}

namespace {
FileOps* installed_default = nullptr;  // written once by main before any thread starts
}  // namespace

FileOps& default_file_ops() { return installed_default != nullptr ? *installed_default : real_file_ops(); }

void set_default_file_ops(FileOps& ops) { installed_default = &ops; }

}  // namespace noteloom::platform
