#include "lib/bounded_json.h"

#include <gtest/gtest.h>

#include <string>

#include "support/deep_json.h"

namespace noteloom {
namespace {

using testing::deep_json_text;
using testing::deep_json_value;

TEST(BoundedJson, ParsesLikeTheLibraryWithinTheBound) {
  for (const char* text :
       {R"({"a":[1,2.5,"x",null,true],"a":{"b":[]}})", "17", R"(  "text"  )", "[[[[]]]]"}) {
    auto parsed = parse_bounded_json(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(*parsed, Json::parse(text)) << text;
  }
  for (const char* text : {"", "[1,", "{} {}", "// c\n1", "[1]x"}) {
    auto parsed = parse_bounded_json(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error(), JsonFault::kNotJson) << text;
  }
}

TEST(BoundedJson, RefusesNestingPastTheBoundAndMeasuresBuiltValuesAlike) {
  struct Case {
    std::size_t depth;
    bool accepted;
  };
  const Case cases[] = {{kJsonDepthLimit, true}, {kJsonDepthLimit + 1, false}, {100'000, false}};
  for (testing::Nesting nesting : testing::kAllNestings) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(testing::nesting_name(nesting)) + " " + std::to_string(c.depth));
      auto parsed = parse_bounded_json(deep_json_text(nesting, c.depth));
      EXPECT_EQ(parsed.ok(), c.accepted);
      if (!parsed) {
        EXPECT_EQ(parsed.error(), JsonFault::kTooDeep);
      }
      EXPECT_EQ(nests_too_deep(deep_json_value(nesting, c.depth)), !c.accepted);
    }
  }
  // Depth counts nesting, not containers: many siblings at the bound are fine.
  Json wide = Json::array();
  for (int i = 0; i < 3; ++i) wide.push_back(deep_json_value(testing::Nesting::kMixed, kJsonDepthLimit - 1));
  EXPECT_FALSE(nests_too_deep(wide));
  wide.push_back(deep_json_value(testing::Nesting::kArrays, kJsonDepthLimit));
  EXPECT_TRUE(nests_too_deep(wide));
  EXPECT_FALSE(nests_too_deep(Json("scalar")));
}

}  // namespace
}  // namespace noteloom
