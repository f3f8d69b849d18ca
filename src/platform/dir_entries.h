// Reading a folder's entries straight from the kernel, without a directory stream: the walkers
// list hundreds of thousands of folders, and a stream would cost an allocation and two more system
// calls for each.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <memory>

namespace noteloom::platform {

// Every folder lister reads into a buffer of this size.
inline constexpr std::size_t kDirEntriesBuffer = 32768;

// Calls `on_entry(name, d_type)` for every entry of the open folder `fd`, "." and ".." included,
// reading through `buffer` (allocated on first use, then reused). A read error ends the listing:
// what came before it is kept.
// WARNING: `name` points into `buffer`, which the next read writes over: copy what you keep.
template <typename OnEntry>
void for_each_dir_entry(int fd, std::unique_ptr<char[]>& buffer, OnEntry&& on_entry) {
  if (!buffer) buffer = std::make_unique_for_overwrite<char[]>(kDirEntriesBuffer);
  for (;;) {
    const ssize_t got = ::getdents64(fd, buffer.get(), kDirEntriesBuffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer.get() + at);
      at += entry->d_reclen;
      on_entry(entry->d_name, entry->d_type);
    }
  }
}

}  // namespace noteloom::platform
