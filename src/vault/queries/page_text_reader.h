// How the whole-vault queries read one page: the index read of the vault (a cloud placeholder
// reads as empty text and is never downloaded; anything else is read whole and must be UTF-8).
//
// A PageReader belongs to one scan thread and reads the pages that thread is handed, one after the
// other. It keeps its buffer from page to page (never cleared or zero-filled) and holds the
// folder of the last page open, so that pages of one folder are opened by name relative to it
// rather than by a full path the kernel resolves component by component each time. A page of
// ordinary size costs one open, one attribute read, one read call and one close; its status is
// read only when the times are asked for or the page is large.
//
//   PerWorker<PageReader> readers(threads, vault);
//   ... PageReader& reader = readers[worker];
//   if (reader.read(entry).outcome == PageReadOutcome::kText) use(reader.text());
//
// Not thread-safe: one reader per thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"
#include "vault/queries/vault_walk.h"

namespace noteloom::vault {

enum class PageReadOutcome {
  kText,         // text() holds the whole file, well-formed UTF-8
  kPlaceholder,  // a cloud placeholder: text() is empty, the file was not read
  kTooLarge,     // larger than the caller's limit: text() is empty, the file was not read
  kFailed,       // unreadable (missing, not a regular file, no permission) or not UTF-8
};

struct PageRead {
  PageReadOutcome outcome = PageReadOutcome::kFailed;
  bool placeholder = false;  // the file's status could be read and it is a placeholder
  bool ascii = false;        // with kText: every byte is below 0x80
  bool has_size = false;     // the file's size is known (from its status or a whole read): `size`
  std::uint64_t size = 0;
  // With times asked for and the status read: whether the file system keeps each time, and the
  // time in whole seconds since 1970.
  bool has_modified = false;
  bool has_created = false;
  std::int64_t modified_seconds = 0;
  std::int64_t created_seconds = 0;
};

class PageReader {
 public:
  explicit PageReader(const std::filesystem::path& vault);
  PageReader(PageReader&& other) noexcept;
  PageReader& operator=(PageReader&&) = delete;
  PageReader(const PageReader&) = delete;
  PageReader& operator=(const PageReader&) = delete;

  // Reads the walk entry's file (`entry` came from walk_vault over this reader's vault). Files
  // larger than `max_size` bytes are not read (kTooLarge) unless they are placeholders. With
  // `times`, the modification and birth times are read with the status.
  PageRead read(const WalkEntry& entry, std::uint64_t max_size = std::numeric_limits<std::uint64_t>::max(),
                bool times = false);

  // The text of the last read (empty unless it gave kText); valid until the next read.
  // WARNING: the buffer is reused, never cleared, from page to page: the next read writes over this
  // text (or frees it when it grows), so a caller copies what it keeps of a page before reading
  // the next.
  std::string_view text() const { return {buffer_.get(), size_}; }

 private:
  int folder_fd(const WalkEntry& entry);
  bool read_with_status(int fd, std::uint64_t max_size, PageRead& result);
  bool read_small_first(int fd, std::uint64_t max_size, PageRead& result);
  bool fill(int fd, std::uint64_t expected, bool size_known, std::size_t filled);
  void reserve(std::size_t capacity, std::size_t keep);

  std::string vault_;
  platform::UniqueFd vault_fd_;   // the vault directory (a path descriptor); empty: not open yet
  std::string folder_;            // vault-relative folder `folder_fd_` stands for
  platform::UniqueFd folder_fd_;  // a sub-folder (a path descriptor); empty: none open
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
};

}  // namespace noteloom::vault
