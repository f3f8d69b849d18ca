/*
 * Fills a buffer with random bytes by opening the system device anew for each call and reading
 * until the buffer is full, reporting whether the open or the read failed.
 */
#include "platform/urandom.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_ops.h"
#include "platform/unique_fd.h"

namespace noteloom::platform {

Status<UrandomError> urandom_fill(std::span<std::uint8_t> bytes) {
  UniqueFd fd(::open("/dev/urandom", O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return fail(UrandomError{UrandomError::Step::kOpen, os_error_text(errno)});
  std::size_t done = 0;
  // One read may return fewer bytes than asked for, so `done` moves the start forward: after 10 of
  // 16 bytes the next read asks for 6.
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
    // A signal interrupted the read before any byte arrived; nothing is lost by trying again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(UrandomError{UrandomError::Step::kRead, os_error_text(errno)});
    if (n == 0) {
      // The device ended early: the same failure a short read_exact reports.
      return fail(UrandomError{UrandomError::Step::kRead, "failed to fill whole buffer"});
    }
    done += static_cast<std::size_t>(n);
  }
  return Unit{};
}

Result<std::array<std::uint8_t, 16>, UrandomError> urandom_16() {
  std::array<std::uint8_t, 16> bytes{};
  // On failure the partly filled array is dropped, so callers never receive its remaining zeros as
  // random bytes.
  if (auto filled = urandom_fill(bytes); !filled) return filled.failure();
  return bytes;
}

}  // namespace noteloom::platform
