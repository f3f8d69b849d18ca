#include "vault/vault_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <utility>

#include "lib/unicode_lower.h"
#include "platform/unique_fd.h"
#include "vault/unicode_text.h"

namespace noteloom::vault {
namespace {

// The hidden temporary name a new page is first written under, in its own folder.
std::filesystem::path create_temporary_in(const std::filesystem::path& folder) {
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  return folder / (".noteloom-create-" + std::to_string(nanos < 0 ? 0 : nanos) + ".tmp");
}

}  // namespace

Result<std::string, ReadFailure> read_text_file(const std::filesystem::path& path, FinalLink final_link) {
  const auto failure = [] { return fail(ReadFailure{errno, errno_text(errno)}); };
  const int flags = O_RDONLY | O_CLOEXEC | (final_link == FinalLink::kRefuse ? O_NOFOLLOW : 0);
  platform::UniqueFd fd(::open(path.c_str(), flags));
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

Status<> replace_file(const std::filesystem::path& path, std::string_view bytes, platform::FileOps& ops) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  return ops.write_file_atomic(path, {data, bytes.size()}, 0666, platform::FileOps::ModeOfExisting::kKeep);
}

Result<Unit, CreateFailure> create_new_file(const std::filesystem::path& target, std::string_view bytes,
                                            platform::FileOps& ops) {
  const std::filesystem::path folder = target.parent_path();
  const std::filesystem::path temporary = create_temporary_in(folder);
  auto file = ops.create_exclusive(temporary, 0666);
  if (!file) return fail(CreateFailure{CreateStep::kCreate, file.error()});
  // From here on the temporary file is ours to remove, whatever happens.
  struct RemoveTemporary {
    const std::filesystem::path& path;
    ~RemoveTemporary() { ::unlink(path.c_str()); }
  } cleanup{temporary};

  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  if (auto written = ops.write_all_and_sync(file->get(), {data, bytes.size()}); !written) {
    return fail(CreateFailure{CreateStep::kWrite, written.error()});
  }
  file->reset();
  if (auto linked = ops.hard_link_no_replace(temporary, target); !linked) {
    return fail(CreateFailure{CreateStep::kLink, linked.error()});
  }
  if (auto flushed = ops.sync_directory(folder); !flushed) {
    return fail(CreateFailure{CreateStep::kFlushFolder, flushed.error()});
  }
  return Unit{};
}

Status<> seed_file(const std::filesystem::path& target, std::string_view bytes, platform::FileOps& ops) {
  if (status_readable(target)) return ok_status();
  auto created = create_new_file(target, bytes, ops);
  // A file that appeared meanwhile is as good as ours.
  if (created || (created.error().step == CreateStep::kLink && status_readable(target))) return ok_status();
  return fail(std::move(created).error().text);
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

std::string io_error_text(const std::error_code& ec) { return platform::os_error_text(ec); }

std::string errno_text(int error_number) { return platform::os_error_text(error_number); }

std::string path_text(const std::filesystem::path& path) { return to_utf8_lossy(path.native()); }

}  // namespace noteloom::vault
