// File times as the page metadata shows them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace noteloom::vault {

// The file's modification time (`modified` true) or creation (birth) time, following symbolic
// links, in whole seconds as "YYYY-MM-DDTHH:MM:SS+00:00" (UTC, always that offset, no fraction).
// Empty when the status cannot be read, the file system keeps no such time, or the time lies
// before 1970 or after 9999.
std::string file_system_time_iso(const std::filesystem::path& path, bool modified);

// A time in whole seconds since 1970 in the form above; empty before 1970 or after 9999.
std::string file_time_iso(std::int64_t seconds);

// Whether file_time_iso(seconds) is a time rather than empty.
constexpr bool file_time_shown(std::int64_t seconds) {
  return seconds >= 0 && seconds < 253402300800;  // 10000-01-01T00:00:00Z
}

}  // namespace noteloom::vault
