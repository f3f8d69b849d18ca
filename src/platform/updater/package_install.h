// Installing an update package: a gzip-compressed tar that holds the new executable under the
// installed executable's file name (at any depth; other entries are ignored).
//
// The whole archive is read and checked before anything on disk changes. The new executable is
// then written to a temporary file beside the installed one, flushed, given the installed file's
// permission bits, and renamed over it, and the folder is flushed: a failure at any step leaves
// the installed executable as it was and removes the temporary file. Renaming over a running
// executable is safe on Linux: the running process keeps the old file until it ends.
//
// Thread-safety: may be called from any thread; two installs to one target must not overlap.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "lib/result.h"
#include "platform/file_ops.h"

namespace noteloom::platform::updater {

// Replaces `target` (the installed executable; a symbolic link is followed to its file) with the
// executable found in `package`.
Status<> install_package(std::span<const std::uint8_t> package, const std::filesystem::path& target,
                         FileOps& ops = default_file_ops());

}  // namespace noteloom::platform::updater
