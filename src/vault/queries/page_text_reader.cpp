#include "vault/queries/page_text_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

#include "platform/placeholder.h"
#include "vault/queries/unicode_lower.h"

namespace noteloom::vault {
namespace {

bool fd_is_placeholder(int fd) {
  return ::fgetxattr(fd, platform::kPlaceholderAttribute, nullptr, 0) >= 0;
}

// Reads to the end of `fd`; `expected` sizes the buffer so that one read call usually suffices.
bool read_all(int fd, std::uint64_t expected, std::string& text) {
  text.resize(static_cast<std::size_t>(expected) + 1);
  std::size_t filled = 0;
  for (;;) {
    if (filled == text.size()) text.resize(text.size() * 2 + 4096);
    const ssize_t got = ::read(fd, text.data() + filled, text.size() - filled);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    filled += static_cast<std::size_t>(got);
  }
  text.resize(filled);
  return true;
}

}  // namespace

PageRead read_page_text(const std::string& full_path, std::string& text, std::uint64_t max_size) {
  text.clear();
  PageRead result;
  // O_NONBLOCK: a FIFO or device named like a page must not stall the scan; such files are
  // refused below, and the flag changes nothing for regular files.
  const int fd = ::open(full_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    // A placeholder whose status is readable is empty text even when the file cannot be opened.
    const auto placeholder = platform::is_placeholder(full_path);
    if (placeholder.ok() && *placeholder) {
      result.placeholder = true;
      result.outcome = PageReadOutcome::kPlaceholder;
      struct stat st {};
      if (::stat(full_path.c_str(), &st) == 0) {
        result.has_size = true;
        result.size = static_cast<std::uint64_t>(st.st_size);
      }
    }
    return result;
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0) {
    result.has_size = true;
    result.size = static_cast<std::uint64_t>(st.st_size);
    if (fd_is_placeholder(fd)) {
      ::close(fd);
      result.placeholder = true;
      result.outcome = PageReadOutcome::kPlaceholder;
      return result;
    }
    if (!S_ISREG(st.st_mode)) {  // a folder, FIFO, socket or device is no page text
      ::close(fd);
      return result;
    }
    if (static_cast<std::uint64_t>(st.st_size) > max_size) {
      ::close(fd);
      result.outcome = PageReadOutcome::kTooLarge;
      return result;
    }
  }
  const bool read_ok = read_all(fd, st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0, text);
  ::close(fd);
  if (!read_ok) {
    text.clear();
    return result;
  }
  const std::size_t first = first_non_ascii(text);
  result.ascii = first == text.size();
  if (!result.ascii && !is_valid_utf8_fast(std::string_view(text).substr(first))) {
    text.clear();
    return result;
  }
  result.outcome = PageReadOutcome::kText;
  return result;
}

}  // namespace noteloom::vault
