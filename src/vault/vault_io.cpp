#include "vault/vault_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "sync/api/sync_error.h"
#include "vault/unicode_text.h"

namespace noteloom::vault {
namespace {

// Owns one open descriptor.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now and reports the outcome (a delayed write error shows here).
  bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

 private:
  int fd_;
};

}  // namespace

Result<std::string, ReadFailure> read_text_file(const std::filesystem::path& path) {
  const auto failure = [] { return fail(ReadFailure{errno, errno_text(errno)}); };
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return failure();
  std::string text;
  struct stat info {};
  if (::fstat(fd.get(), &info) == 0 && info.st_size > 0) text.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure();
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  if (!is_valid_utf8(text)) return fail(ReadFailure{0, kInvalidUtf8Text});
  return text;
}

Status<> write_file(const std::filesystem::path& path, std::string_view bytes) {
  Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd.valid()) return fail(errno_text(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  if (!fd.close()) return fail(errno_text(errno));
  return ok_status();
}

Status<> create_folders(const std::filesystem::path& dir) {
  // mkdir from the deepest level, going up only when a parent is missing, so the error reported
  // is the one of the level that really failed (a file in the way gives "File exists").
  const auto is_dir = [](const std::filesystem::path& p) {
    struct stat info {};
    return ::stat(p.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  };
  if (dir.empty()) return ok_status();
  if (::mkdir(dir.c_str(), 0777) == 0) return ok_status();
  if (errno != ENOENT) {
    if (is_dir(dir)) return ok_status();
    return fail(errno_text(errno));
  }
  const std::filesystem::path parent = dir.parent_path();
  if (parent == dir) return fail(errno_text(ENOENT));
  if (auto made = create_folders(parent); !made) return made;
  if (::mkdir(dir.c_str(), 0777) == 0 || is_dir(dir)) return ok_status();
  return fail(errno_text(errno));
}

bool status_readable(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

std::string io_error_text(const std::error_code& ec) { return sync::os_error_text(ec); }

std::string errno_text(int error_number) {
  return sync::os_error_text(std::error_code(error_number, std::system_category()));
}

std::string path_text(const std::filesystem::path& path) { return to_utf8_lossy(path.native()); }

}  // namespace noteloom::vault
