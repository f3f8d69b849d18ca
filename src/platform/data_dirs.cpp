/*
 * Picks the data and cache folders from the environment, then creates them for the owner alone.
 */
#include "platform/data_dirs.h"

#include <cstdlib>
#include <system_error>

namespace noteloom::platform {
namespace {

// A relative or empty variable is ignored, and /tmp replaces a missing HOME.
std::filesystem::path from_env_or(const char* variable, const char* home_relative) {
  if (const char* value = std::getenv(variable); value != nullptr && *value == '/') return value;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr ? home : "/tmp") / home_relative;
}

// Permissions are replaced on each call, even for an existing folder; errors are dropped and the
// path is returned regardless.
std::filesystem::path ensure_private_dir(std::filesystem::path dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace,
                               ec);
  return dir;
}

}  // namespace

std::filesystem::path user_data_dir() {
  if (const char* value = std::getenv("NOTELOOM_DATA_DIR"); value != nullptr && *value == '/') {
    return ensure_private_dir(value);
  }
  return ensure_private_dir(from_env_or("XDG_DATA_HOME", ".local/share") / "noteloom");
}

std::filesystem::path user_cache_dir() {
  // With NOTELOOM_DATA_DIR=/srv/n the cache is /srv/n/cache, inside the data folder.
  if (const char* value = std::getenv("NOTELOOM_DATA_DIR"); value != nullptr && *value == '/') {
    return ensure_private_dir(std::filesystem::path(value) / "cache");
  }
  return ensure_private_dir(from_env_or("XDG_CACHE_HOME", ".cache") / "noteloom");
}

}  // namespace noteloom::platform
