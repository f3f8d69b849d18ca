#include "platform/updater/package_install.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace noteloom::platform::updater {
namespace {

constexpr const char* kDamaged =
    "The update package is damaged: it is not a complete gzip-compressed tar archive.";

// The executable named `name` inside the archive, read whole; the archive is read to its end so
// that a truncated or corrupt package is refused even when the damage lies after that entry.
Result<std::vector<std::uint8_t>> extract_executable(std::span<const std::uint8_t> package,
                                                     const std::string& name) {
  std::unique_ptr<archive, decltype(&archive_read_free)> reader(archive_read_new(), &archive_read_free);
  if (!reader) return fail("NoteLoom could not prepare to read the update package.");
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_memory(reader.get(), package.data(), package.size()) != ARCHIVE_OK)
    return fail(kDamaged);

  std::optional<std::vector<std::uint8_t>> found;
  for (;;) {
    archive_entry* entry = nullptr;
    const int header = archive_read_next_header(reader.get(), &entry);
    if (header == ARCHIVE_EOF) break;
    if (header < ARCHIVE_WARN) return fail(kDamaged);
    const char* path = archive_entry_pathname(entry);
    const bool wanted = archive_entry_filetype(entry) == AE_IFREG && path != nullptr &&
                        std::filesystem::path(path).filename() == name;
    if (wanted && found) return fail("The update package holds more than one file named " + name + ".");
    std::vector<std::uint8_t> data;
    std::uint8_t buffer[64 * 1024];
    for (;;) {
      const la_ssize_t n = archive_read_data(reader.get(), buffer, sizeof buffer);
      if (n < 0) return fail(kDamaged);
      if (n == 0) break;
      if (wanted) data.insert(data.end(), buffer, buffer + n);
    }
    if (wanted) found = std::move(data);
  }
  if (!found) return fail("The update package holds no file named " + name + ".");
  return std::move(*found);
}

}  // namespace

Status<> install_package(std::span<const std::uint8_t> package, const std::filesystem::path& target,
                         FileOps& ops) {
  std::error_code ec;
  const std::filesystem::path installed = std::filesystem::canonical(target, ec);
  struct stat info {};
  if (ec || ::stat(installed.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return fail("The update cannot be installed: the installed NoteLoom executable was not found.");
  }
  auto executable = extract_executable(package, installed.filename().string());
  if (!executable) return executable.failure();

  const std::filesystem::path dir = installed.parent_path();
  const std::filesystem::path temp =
      dir / ("." + installed.filename().string() + ".update-" + random_name_suffix());
  auto fd = ops.create_exclusive(temp, 0600);
  if (!fd) return fail("The update cannot be installed: " + fd.error());
  auto finish = [&]() -> Status<> {
    // The installed file's permission bits, exactly: the creation mode is subject to the umask.
    if (::fchmod(fd->get(), info.st_mode & 07777) != 0) return fail(os_error_text(errno));
    auto written = ops.write_all_and_sync(fd->get(), *executable);
    fd->reset();
    if (!written) return written;
    return ops.rename_replace(temp, installed);
  };
  if (auto done = finish(); !done) {
    fd->reset();
    std::filesystem::remove(temp, ec);
    return fail("The update cannot be installed: " + done.error());
  }
  // The new file is in place and flushed; a folder flush that fails only risks the rename after a
  // power loss, and reporting the install as failed would be untrue: the next start runs the update.
  (void)ops.sync_directory(dir);
  return ok_status();
}

}  // namespace noteloom::platform::updater
