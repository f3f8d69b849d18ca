// How the whole-vault queries read one page: the index read of the vault (a cloud placeholder
// reads as empty text and is never downloaded; anything else is read whole and must be UTF-8),
// done with one open, one status read and, for a page of ordinary size, one read call into a
// buffer the caller reuses from page to page.
//
// Thread-safe; each thread brings its own buffer.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

namespace noteloom::vault {

enum class PageReadOutcome {
  kText,         // `text` holds the whole file, well-formed UTF-8
  kPlaceholder,  // a cloud placeholder: `text` is empty, the file was not read
  kTooLarge,     // larger than the caller's limit: `text` is empty, the file was not read
  kFailed,       // unreadable (missing, not a regular file, no permission) or not UTF-8
};

struct PageRead {
  PageReadOutcome outcome = PageReadOutcome::kFailed;
  bool placeholder = false;  // the file's status could be read and it is a placeholder
  bool ascii = false;        // with kText: every byte is below 0x80
  bool has_size = false;     // the file's status was read; `size` holds its size in bytes
  std::uint64_t size = 0;
};

// Reads the page at `full_path` into `text` (its old contents are dropped, its capacity kept).
// Files larger than `max_size` bytes are not read (kTooLarge) unless they are placeholders.
PageRead read_page_text(const std::string& full_path, std::string& text,
                        std::uint64_t max_size = std::numeric_limits<std::uint64_t>::max());

}  // namespace noteloom::vault
