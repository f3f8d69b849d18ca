/*
 * Checks how version texts are parsed and ordered, where compare returns a negative, zero or
 * positive number.
 */
#include "platform/updater/semantic_version.h"

#include <gtest/gtest.h>

namespace noteloom {
namespace {

TEST(SemanticVersion, ParsesAndOrders) {
  // Dereferences without checking, so only valid versions may pass through it.
  auto v = [](const char* s) { return *SemanticVersion::parse(s); };
  EXPECT_LT(v("0.1.34").compare(v("0.1.35")), 0);
  EXPECT_GT(v("1.0.0").compare(v("0.99.99")), 0);
  EXPECT_LT(v("1.0.0-alpha").compare(v("1.0.0")), 0);
  EXPECT_LT(v("1.0.0-alpha.1").compare(v("1.0.0-alpha.beta")), 0);
  // Numeric parts compare as numbers; as text, "10" would come before "2".
  EXPECT_LT(v("1.0.0-2").compare(v("1.0.0-10")), 0);
  EXPECT_EQ(v("1.0.0+build.5").compare(v("1.0.0")), 0);
  for (const char* bad : {"1.0", "1.0.0.0", "01.0.0", "a.b.c", "1.0.0-", ""}) {
    EXPECT_FALSE(SemanticVersion::parse(bad)) << bad;
  }
}

}  // namespace
}  // namespace noteloom
