/*
 * Turns a page's path into checked text: resolve, open, examine the descriptor, read to end of
 * input, then validate the encoding. The first step that fails ends the call with its error. Type
 * and size come from the open descriptor, not the path, so they describe the same file the bytes
 * are read from.
 */
#include "sync/engine/push_page_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "lib/unicode_lower.h"
#include "platform/unique_fd.h"
#include "vault/vault_paths.h"

namespace noteloom::sync {
namespace {

// Reads errno, so it must run straight after the failed call, before another can overwrite it.
SyncError system_error() { return SyncError::io(std::error_code(errno, std::system_category())); }

SyncError too_large() {
  return SyncError::io("The page is larger than 16 MiB, the largest page sync sends to the cloud.");
}

}  // namespace

SyncResult<std::string> read_push_page_text(platform::FileOps& file_ops,
                                            const std::filesystem::path& vault_root,
                                            const std::string& path) {
  // A resolved path that differs from the record's went through a link on the way.
  auto resolved = vault::resolve_user_path(vault_root, path, vault::LastComponent::kAsIs);
  if (!resolved || resolved->relative != path) return fail(SyncError::invalid_path(path));
  auto opened = file_ops.open_read_at(AT_FDCWD, resolved->full);
  if (!opened) return fail(SyncError::io(opened.error().text()));
  platform::UniqueFd fd = std::move(*opened);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail(system_error());
  if (!S_ISREG(info.st_mode)) return fail(SyncError::io("The page is not a regular file."));
  if (static_cast<std::uint64_t>(info.st_size) > kMaxPushPageBytes) return fail(too_large());

  // The size may change while the page is read; the limit holds for what is actually read.
  std::string text(static_cast<std::size_t>(info.st_size) + 1, '\0');
  std::size_t filled = 0;
  for (;;) {
    // An unchanged file never grows the buffer: 10 bytes fill 10 of 11, and the next read returns
    // 0.
    if (filled == text.size()) {
      // Only a filled extra byte proves the page too large; exactly 16 MiB leaves that byte free
      // and passes.
      if (text.size() > kMaxPushPageBytes) return fail(too_large());
      text.resize(std::min<std::size_t>(text.size() * 2, kMaxPushPageBytes + 1));
    }
    const ssize_t got = ::read(fd.get(), text.data() + filled, text.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(system_error());
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  text.resize(filled);
  if (!is_valid_utf8(text)) return fail(SyncError::io("The page is not valid UTF-8 text."));
  return text;
}

}  // namespace noteloom::sync
