// Cloud placeholders: files whose contents are not on this machine yet.
//
// On Linux a file carrying the extended attribute "user.noteloom.dataless" counts as a
// placeholder (the cloud drive's sync client sets and clears it). "Downloading" one runs the
// program named by the environment variable NOTELOOM_PLACEHOLDER_DOWNLOAD with the file's full path
// as its one argument, and waits for it.
//
// Thread-safety: every function may be called from any thread at once.
#pragma once

#include <filesystem>
#include <string>

#include "lib/result.h"

namespace noteloom::platform {

inline constexpr const char* kPlaceholderAttribute = "user.noteloom.dataless";
inline constexpr const char* kPlaceholderDownloadVariable = "NOTELOOM_PLACEHOLDER_DOWNLOAD";

// True when `path` (symbolic links followed) is a placeholder, false when it is a local file.
// Fails with the system's text when the file's status cannot be read. A file system without
// extended attributes holds no placeholders.
Result<bool> is_placeholder(const std::filesystem::path& path);

// How one run of the download program ended.
struct PlaceholderDownload {
  bool ran = false;          // the program was started and waited for
  int exit_status = -1;      // its exit status when it ended normally, else -1
  std::string error_output;  // its standard error, raw bytes
};

// Runs the download program for `path` and waits for it to end; its standard output is discarded.
// `ran` is false when the variable is unset or empty, or the program cannot be started or waited
// for. The program is started directly with an argument vector, never through a shell.
PlaceholderDownload download_placeholder(const std::filesystem::path& path);

}  // namespace noteloom::platform
