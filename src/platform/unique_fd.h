// UniqueFd: owns one POSIX file descriptor and closes it when it goes away.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace noteloom::platform {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives up ownership without closing.
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Closes the descriptor now and returns what close reported (empty when it succeeded or nothing
  // was open), for a caller that must learn of a failed close, such as a write that only then
  // reports its error. The descriptor is given up whatever the outcome: Linux frees it even when
  // close fails, so retrying could close another thread's new descriptor.
  std::error_code close() {
    if (fd_ < 0) return {};
    if (::close(std::exchange(fd_, -1)) == 0) return {};
    return {errno, std::system_category()};
  }

 private:
  int fd_ = -1;
};

}  // namespace noteloom::platform
