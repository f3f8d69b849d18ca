// File times as the page records write them: UTC, whole seconds, "+00:00".
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>

#include "vault/file_times.h"

namespace noteloom::vault {
namespace {

std::string reference_iso(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm utc{};
  ::gmtime_r(&t, &utc);
  char buf[64];
  // The C library counts years from 1900 and months from 0, hence the two corrections.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d+00:00", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return buf;
}

TEST(FileTimeIso, Cases) {
  struct Case {
    std::int64_t seconds;
    const char* expected;
  };
  // 2000 is a leap year, so 29 February exists; 2100 is not, so 1 March follows 28 February
  // directly. Times outside 1970 to 9999 give an empty text.
  for (const Case& c : {
           Case{0, "1970-01-01T00:00:00+00:00"},
           Case{951782400, "2000-02-29T00:00:00+00:00"},
           Case{4107542400, "2100-03-01T00:00:00+00:00"},
           Case{1781690403, "2026-06-17T10:00:03+00:00"},
           Case{253402300799, "9999-12-31T23:59:59+00:00"},
           Case{253402300800, ""},  // year 10000 has no four-digit form
           Case{-1, ""},
       }) {
    EXPECT_EQ(file_time_iso(c.seconds), c.expected) << c.seconds;
  }
}

TEST(FileTimeIso, AgreesWithTheCLibraryAcrossTheRange) {
  // The step is 37 days plus 12347 seconds, so the date and the time of day both shift on each of
  // the roughly 79,000 samples.
  for (std::int64_t s = 0; s <= 253402300799; s += 86400 * 37 + 12347) {
    ASSERT_EQ(file_time_iso(s), reference_iso(s)) << s;
  }
}

}  // namespace
}  // namespace noteloom::vault
