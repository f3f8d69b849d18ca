// A block list keeps every item where it was made while it grows across many blocks, and a dropped
// last item leaves a default item for the next one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vault/queries/block_list.h"

namespace noteloom::vault {
namespace {

TEST(BlockList, ItemsStayWhereTheyWereMadeAcrossBlocks) {
  BlockList<std::string> list;
  std::vector<const std::string*> places;
  for (int i = 0; i < 1000; ++i) {
    std::string& item = list.emplace_back();
    item = "item " + std::to_string(i);
    places.push_back(&item);
  }
  ASSERT_EQ(list.size(), 1000u);
  for (std::size_t i = 0; i < places.size(); ++i) {
    EXPECT_EQ(&list[i], places[i]) << i;
    EXPECT_EQ(list[i], "item " + std::to_string(i));
  }
}

TEST(BlockList, ADroppedItemMakesRoomForAFreshOne) {
  BlockList<std::string> list;
  list.emplace_back() = "kept";
  list.emplace_back() = std::string(100, 'x');
  list.pop_back();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list.emplace_back(), "");
  EXPECT_EQ(list[0], "kept");
}

}  // namespace
}  // namespace noteloom::vault
