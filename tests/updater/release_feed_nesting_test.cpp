/*
 * Checks that parse_release accepts a feed nested exactly to the JSON depth limit and refuses
 * deeper ones with a fixed sentence, for each shape in kAllNestings.
 */
#include <gtest/gtest.h>

#include <string>

#include "lib/bounded_json.h"
#include "platform/updater/release_feed.h"
#include "support/deep_json.h"

namespace noteloom::platform::updater {
namespace {

using noteloom::testing::deep_json_text;

TEST(ReleaseFeedNesting, AFeedNestedPastTheBoundIsRefusedWithTheSentence) {
  for (noteloom::testing::Nesting nesting : noteloom::testing::kAllNestings) {
    SCOPED_TRACE(noteloom::testing::nesting_name(nesting));
    // An unknown member at the bound is read past like any other.
    const std::string at_bound = R"({"version":"0.1.35","url":"https://x/y","signature":"s","extra":)" +
                                 deep_json_text(nesting, kJsonDepthLimit - 1) + "}";
    auto release = parse_release(at_bound, "linux-x86_64");
    ASSERT_TRUE(release) << release.error();
    EXPECT_EQ(release->url, "https://x/y");
    // The feed object is itself one level. With the limit of 512, an extra value of 511 levels
    // reaches the bound, and one of 512 makes 513 and is refused.
    for (std::size_t depth : {kJsonDepthLimit, std::size_t{100'000}}) {
      const std::string deep = R"({"version":"0.1.35","extra":)" + deep_json_text(nesting, depth) + "}";
      auto refused = parse_release(deep, "linux-x86_64");
      ASSERT_FALSE(refused) << depth;
      EXPECT_EQ(refused.error(), "The release feed nests deeper than 512 levels.");
    }
  }
}

}  // namespace
}  // namespace noteloom::platform::updater
