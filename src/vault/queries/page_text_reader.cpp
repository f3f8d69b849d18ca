#include "vault/queries/page_text_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "lib/unicode_lower.h"
#include "platform/placeholder.h"

namespace noteloom::vault {
namespace {

bool fd_is_placeholder(int fd) { return ::fgetxattr(fd, platform::kPlaceholderAttribute, nullptr, 0) >= 0; }

// Fills the size (and with `times` the two times) of the file statx(dir, path, flags) names, and
// says whether it is a regular file. Leaves `result` untouched when the status cannot be read.
bool read_status(int dir, const char* path, int flags, bool times, PageRead& result) {
  struct statx info {};
  const unsigned int want = STATX_TYPE | STATX_SIZE | (times ? STATX_MTIME | STATX_BTIME : 0u);
  if (::statx(dir, path, flags, want, &info) != 0) return true;
  result.has_size = true;
  result.size = info.stx_size;
  if (times) {
    result.has_modified = (info.stx_mask & STATX_MTIME) != 0;
    result.modified_seconds = info.stx_mtime.tv_sec;
    result.has_created = (info.stx_mask & STATX_BTIME) != 0;
    result.created_seconds = info.stx_btime.tv_sec;
  }
  return S_ISREG(info.stx_mode);
}

std::string full_path_of(const std::string& vault, const WalkEntry& entry) {
  std::string full = vault;
  if (!entry.is_root) {
    full.push_back('/');
    full.append(entry.path);
  }
  return full;
}

// O_NONBLOCK: a FIFO or device named like a page must not stall the scan; such files are refused
// by the status read (or, read without one, by the first read or the status read a full first read
// brings), and the flag changes nothing for regular files.
constexpr int kOpenFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// What the first read of a page of unknown size asks for (one byte more, to see the end).
constexpr std::uint64_t kFirstRead = 64 * 1024;

}  // namespace

PageReader::PageReader(const std::filesystem::path& vault) : vault_(vault.native()) {}

PageReader::PageReader(PageReader&& other) noexcept
    : vault_(std::move(other.vault_)),
      vault_fd_(std::move(other.vault_fd_)),
      folder_(std::move(other.folder_)),
      folder_fd_(std::move(other.folder_fd_)),
      buffer_(std::move(other.buffer_)),
      capacity_(std::exchange(other.capacity_, 0)),
      size_(std::exchange(other.size_, 0)) {}

// The folder holding `entry`, opened once for all its pages read one after the other, by its path
// from the vault directory (opened once per reader), so that the kernel looks up the folder's own
// names only; -1 when it cannot be opened.
int PageReader::folder_fd(const WalkEntry& entry) {
  const std::string_view folder = entry.name_offset == 0
                                      ? std::string_view()
                                      : std::string_view(entry.path).substr(0, entry.name_offset - 1);
  if (!folder.empty() && folder_fd_.valid() && folder == folder_) return folder_fd_.get();
  folder_fd_.reset();
  if (!vault_fd_.valid()) vault_fd_.reset(::open(vault_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!vault_fd_.valid() || folder.empty()) return vault_fd_.get();
  folder_.assign(folder);
  folder_fd_.reset(::openat(vault_fd_.get(), folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  return folder_fd_.get();
}

// Makes room for `capacity` bytes, keeping the first `keep`.
void PageReader::reserve(std::size_t capacity, std::size_t keep) {
  if (capacity <= capacity_) return;
  const std::size_t bigger = std::max(capacity, capacity_ * 2);
  auto grown = std::make_unique_for_overwrite<char[]>(bigger);
  if (keep > 0) std::memcpy(grown.get(), buffer_.get(), keep);
  buffer_ = std::move(grown);
  capacity_ = bigger;
}

// Reads to the end of `fd`, after the first `filled` bytes already in the buffer. A regular file
// whose status gave its size is complete once that many bytes came in a read shorter than asked
// for; otherwise reading goes on until end of file.
bool PageReader::fill(int fd, std::uint64_t expected, bool size_known, std::size_t filled) {
  reserve(static_cast<std::size_t>(expected) + 1, filled);
  for (;;) {
    if (filled == capacity_) reserve(capacity_ + 1, filled);
    // pread keeps no file position, so the kernel takes no position lock for it.
    const ssize_t got = ::pread(fd, buffer_.get() + filled, capacity_ - filled, static_cast<off_t>(filled));
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    filled += static_cast<std::size_t>(got);
    if (size_known && expected > 0 && filled == expected) break;
  }
  size_ = filled;
  return true;
}

PageRead PageReader::read(const WalkEntry& entry, std::uint64_t max_size, bool times) {
  size_ = 0;
  PageRead result;
  platform::UniqueFd file;
  // Only a link the walk let through (one that stays inside the vault) is followed: a link that
  // leads out, or one put in a file's place since the listing, is refused.
  const bool approved_link =
      entry.kind == EntryKind::kSymlinkToFile || entry.kind == EntryKind::kSymlinkToDir;
  const int flags = kOpenFlags | (approved_link ? 0 : O_NOFOLLOW);
  if (entry.is_root) {
    file.reset(::open(vault_.c_str(), kOpenFlags));
  } else if (const int folder = folder_fd(entry); folder >= 0) {
    file.reset(::openat(folder, entry.path.c_str() + entry.name_offset, flags));
  } else {
    file.reset(::open(full_path_of(vault_, entry).c_str(), flags));
  }
  if (!file.valid()) {
    // A placeholder whose status is readable is empty text even when the file cannot be opened.
    const std::string full_path = full_path_of(vault_, entry);
    const auto placeholder = platform::is_placeholder(full_path);
    if (placeholder.ok() && *placeholder) {
      result.placeholder = true;
      result.outcome = PageReadOutcome::kPlaceholder;
      read_status(AT_FDCWD, full_path.c_str(), 0, times, result);
    }
    return result;
  }
  const bool read_ok =
      times ? read_with_status(file.get(), max_size, result) : read_small_first(file.get(), max_size, result);
  file.reset();
  if (!read_ok) {
    size_ = 0;
    return result;
  }
  const std::string_view bytes = text();
  const std::size_t first = first_non_ascii(bytes);
  result.ascii = first == bytes.size();
  if (!result.ascii && !is_valid_utf8(bytes.substr(first))) {
    size_ = 0;
    return result;
  }
  result.outcome = PageReadOutcome::kText;
  return result;
}

// The status first (with the times), then the text: a placeholder, a file that is not regular and
// a file over the limit are never read. False when there is no text to take.
bool PageReader::read_with_status(int fd, std::uint64_t max_size, PageRead& result) {
  const bool regular = read_status(fd, "", AT_EMPTY_PATH, true, result);
  if (result.has_size) {
    if (fd_is_placeholder(fd)) {
      result.placeholder = true;
      result.outcome = PageReadOutcome::kPlaceholder;
      return false;
    }
    if (!regular) return false;  // a folder, FIFO, socket or device is no page text
    if (result.size > max_size) {
      result.outcome = PageReadOutcome::kTooLarge;
      return false;
    }
  }
  return fill(fd, result.has_size ? result.size : 0, result.has_size, 0);
}

// Most pages are small, and a read of a regular file that returns less than it asked for has met
// the end of the file: a page shorter than the first read is whole after that one read, with no
// status read. Only a page that fills it has its status read, for its size and to make sure it is
// a regular file (the walk saw one, but the entry may have been replaced since). A folder, FIFO or
// socket fails the first read. False when there is no text to take.
bool PageReader::read_small_first(int fd, std::uint64_t max_size, PageRead& result) {
  if (fd_is_placeholder(fd)) {
    result.placeholder = true;
    result.outcome = PageReadOutcome::kPlaceholder;
    return false;
  }
  const std::size_t ask = static_cast<std::size_t>(std::min<std::uint64_t>(kFirstRead, max_size) + 1);
  reserve(ask, 0);
  ssize_t got;
  do {
    got = ::pread(fd, buffer_.get(), ask, 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return false;
  if (static_cast<std::size_t>(got) < ask) {
    size_ = static_cast<std::size_t>(got);
    result.has_size = true;
    result.size = size_;
    return true;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fill(fd, 0, false, ask);
  result.has_size = true;
  result.size = static_cast<std::uint64_t>(st.st_size);
  if (!S_ISREG(st.st_mode)) return false;
  if (result.size > max_size) {
    result.outcome = PageReadOutcome::kTooLarge;
    return false;
  }
  return fill(fd, result.size, true, ask);
}

}  // namespace noteloom::vault
