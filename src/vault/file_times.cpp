#include "vault/file_times.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace noteloom::vault {

namespace {

// Proleptic Gregorian date of a day count since 1970-01-01 (the days-to-civil algorithm of
// H. Hinnant), for days >= 0.
void civil_from_days(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day) {
  days += 719468;
  const std::int64_t era = days / 146097;
  const auto day_of_era = static_cast<unsigned>(days - era * 146097);
  const unsigned year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const unsigned shifted_month = (5 * day_of_year + 2) / 153;
  day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
  month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  year = static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0);
}

void put_digits(char* at, unsigned value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    at[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

}  // namespace

// Computed directly rather than with gmtime_r, which takes the C library's time-zone lock: the
// metadata scan formats two times per page on every scan thread at once.
std::string file_time_iso(std::int64_t seconds) {
  if (!file_time_shown(seconds)) return {};
  std::int64_t year = 0;
  unsigned month = 0, day = 0;
  civil_from_days(seconds / 86400, year, month, day);
  const auto in_day = static_cast<unsigned>(seconds % 86400);
  std::string out = "0000-00-00T00:00:00+00:00";
  put_digits(&out[0], static_cast<unsigned>(year), 4);
  put_digits(&out[5], month, 2);
  put_digits(&out[8], day, 2);
  put_digits(&out[11], in_day / 3600, 2);
  put_digits(&out[14], in_day / 60 % 60, 2);
  put_digits(&out[17], in_day % 60, 2);
  return out;
}

std::string file_system_time_iso(const std::filesystem::path& path, bool modified) {
  struct statx info {};
  const unsigned int want = modified ? STATX_MTIME : STATX_BTIME;
  if (::statx(AT_FDCWD, path.c_str(), 0, want, &info) != 0) return {};
  if ((info.stx_mask & want) == 0) return {};  // the file system does not keep this time
  return file_time_iso(modified ? info.stx_mtime.tv_sec : info.stx_btime.tv_sec);
}

}  // namespace noteloom::vault
