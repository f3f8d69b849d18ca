// The run-time file scope of the web UI: the only paths its file operations may reach are those
// the user picked in a native dialog or dropped on the window during this run. Admissions last
// until the process ends and are never stored.
//
// Every comparison is made on canonical paths (symbolic links and ".." resolved), both when a
// path is admitted and when one is checked, so a checked path cannot leave the admitted area
// through a link or "..". A path that does not exist yet (a save target) is checked through its
// folder, which must exist, plus its final name.
//
// Thread-safety: all members may be called from any thread.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"

namespace noteloom::platform {

class FileScope {
 public:
  // A file picked in an open dialog or chosen in a save dialog (it may not exist yet).
  void admit_file(const std::filesystem::path& path);
  // A folder picked in an open dialog: the folder and its direct entries, or with `recursive`
  // everything beneath it.
  void admit_directory(const std::filesystem::path& path, bool recursive);
  // Something dropped on the window: a file, or a folder with everything beneath it.
  void admit_dropped(const std::filesystem::path& path);

  // The canonical form of `path` to operate on, or "forbidden path: {path}" (the path as given)
  // when it is relative, cannot be resolved, or lies outside every admission.
  Result<std::filesystem::path> check(std::string_view path) const;

 private:
  enum class Reach { kExact, kChildren, kTree };
  struct Admission {
    std::filesystem::path path;  // canonical
    Reach reach;
  };
  void admit(const std::filesystem::path& path, Reach reach);

  mutable std::mutex mutex_;
  std::vector<Admission> admitted_;
};

// True when `inner` is `outer` itself or lies beneath it, compared component by component (so
// "/a/bc" is not within "/a/b"; a trailing "/" on `outer` changes nothing). Both must already be
// canonical.
bool path_is_within(const std::filesystem::path& outer, const std::filesystem::path& inner);

// The canonical form of an absolute `path`: fully resolved when it exists; otherwise its
// existing folder resolved plus its final name. Empty when neither can be resolved.
std::filesystem::path resolve_for_scope(const std::filesystem::path& path);

}  // namespace noteloom::platform
