// Per-user directories: $XDG_DATA_HOME/noteloom (default ~/.local/share/noteloom) for the
// credential file, install identity, last vault and the web view's storage, and the matching
// cache directory. Created on demand with mode 0700.
#pragma once

#include <filesystem>

namespace noteloom::platform {

// NOTELOOM_DATA_DIR overrides the location (tests and side-by-side profiles).
std::filesystem::path user_data_dir();
std::filesystem::path user_cache_dir();

}  // namespace noteloom::platform
