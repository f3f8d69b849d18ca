#include "crash/file_events.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace noteloom::testing {
namespace {

constexpr std::uint32_t kEvents = IN_CREATE | IN_OPEN | IN_MODIFY | IN_MOVED_TO;

}  // namespace

FileEvents::FileEvents(const std::vector<std::filesystem::path>& folders)
    : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
  if (fd_ < 0) throw std::runtime_error(std::string("inotify_init1 failed: ") + std::strerror(errno));
  for (const auto& folder : folders) {
    if (::inotify_add_watch(fd_, folder.c_str(), kEvents) < 0) {
      const int error = errno;
      ::close(fd_);
      throw std::runtime_error("Cannot watch " + folder.string() + ": " + std::strerror(error));
    }
  }
}

FileEvents::~FileEvents() { ::close(fd_); }

bool FileEvents::wait_for(int count, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  alignas(inotify_event) char buffer[16 * 1024];
  while (seen_ < count) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd ready{fd_, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    for (ssize_t at = 0; at < n && seen_ < count;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      ++seen_;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return true;
}

}  // namespace noteloom::testing
