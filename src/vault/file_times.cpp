#include "vault/file_times.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>

namespace noteloom::vault {

std::string file_time_iso(std::int64_t seconds) {
  if (seconds < 0) return {};
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm utc{};
  if (::gmtime_r(&t, &utc) == nullptr || utc.tm_year + 1900 > 9999) return {};
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d+00:00", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return buf;
}

std::string file_system_time_iso(const std::filesystem::path& path, bool modified) {
  struct statx info {};
  const unsigned int want = modified ? STATX_MTIME : STATX_BTIME;
  if (::statx(AT_FDCWD, path.c_str(), 0, want, &info) != 0) return {};
  if ((info.stx_mask & want) == 0) return {};  // the file system does not keep this time
  return file_time_iso(modified ? info.stx_mtime.tv_sec : info.stx_btime.tv_sec);
}

}  // namespace noteloom::vault
