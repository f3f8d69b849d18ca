/*
 * Reads a whole file into a string with POSIX calls, looping until end of file and turning a
 * failed open or read into an io error.
 */
#include "sync/document_bundles/page_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_ops.h"
#include "platform/unique_fd.h"

namespace noteloom::sync::document_bundles {

SyncResult<std::string> read_page_bytes(const std::filesystem::path& file) {
  platform::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return fail(SyncError::io(platform::os_error_text(errno)));
  std::string bytes;
  // Only a hint to save reallocations: a failed fstat is ignored, and the loop decides the real
  // length.
  if (struct stat st{}; ::fstat(fd.get(), &st) == 0 && st.st_size > 0)
    bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    // A signal interrupted the read before any data came, so it is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(SyncError::io(platform::os_error_text(errno)));
    if (n == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace noteloom::sync::document_bundles
