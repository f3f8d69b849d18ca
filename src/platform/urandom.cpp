#include "platform/urandom.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/unique_fd.h"

namespace noteloom::platform {
namespace {

std::string errno_text(int error_number) {
  return std::system_category().message(error_number) + " (os error " + std::to_string(error_number) + ")";
}

}  // namespace

Result<std::array<std::uint8_t, 16>, UrandomError> urandom_16() {
  UniqueFd fd(::open("/dev/urandom", O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return fail(UrandomError{UrandomError::Step::kOpen, errno_text(errno)});
  std::array<std::uint8_t, 16> bytes{};
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(UrandomError{UrandomError::Step::kRead, errno_text(errno)});
    if (n == 0) {
      // The device ended early: the same failure a short read_exact reports.
      return fail(UrandomError{UrandomError::Step::kRead, "failed to fill whole buffer"});
    }
    done += static_cast<std::size_t>(n);
  }
  return bytes;
}

}  // namespace noteloom::platform
