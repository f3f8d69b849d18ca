/*
 * Walks the menu bar layout and checks the keys attached to it: custom entries carry their own
 * accelerator, while native ones get theirs from standard_key(), once has_desktop_counterpart()
 * has confirmed that the item exists on this desktop.
 */
#include "platform/menu_keys.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace noteloom::platform {
namespace {

TEST(MenuKeys, EveryKeyInTheBarIsDistinctAndEditingKeysReachThePage) {
  std::set<std::string> keys;
  std::set<std::string> ids;
  int custom = 0;
  for (const auto& m : menu::menu_bar_layout()) {
    for (const auto& e : m.entries) {
      std::string_view accelerator;
      if (e.kind == menu::EntryKind::kCustom) {
        ++custom;
        EXPECT_TRUE(ids.insert(std::string(e.id)).second) << e.id;
        accelerator = e.accelerator;
      } else if (e.kind == menu::EntryKind::kNative && has_desktop_counterpart(e.native)) {
        accelerator = standard_key(e.native).accelerator;
      }
      // An entry without a key is skipped; otherwise the second such entry would count as a
      // duplicate.
      if (!accelerator.empty()) {
        EXPECT_TRUE(keys.insert(std::string(accelerator)).second) << accelerator;
      }
    }
  }
  // Has to be raised or lowered whenever a custom entry is added or removed.
  EXPECT_EQ(custom, 54);
  for (auto item : {menu::NativeItem::kUndo, menu::NativeItem::kRedo, menu::NativeItem::kCut,
                    menu::NativeItem::kCopy, menu::NativeItem::kPaste, menu::NativeItem::kSelectAll}) {
    // Unbound but with a text: the menu can show the key while the key press itself goes to the
    // page.
    EXPECT_FALSE(standard_key(item).bound);
    EXPECT_FALSE(standard_key(item).accelerator.empty());
  }
}

TEST(MenuKeys, MacOnlyItemsAreLeftOut) {
  for (auto item : {menu::NativeItem::kServices, menu::NativeItem::kHide, menu::NativeItem::kHideOthers,
                    menu::NativeItem::kShowAll}) {
    EXPECT_FALSE(has_desktop_counterpart(item));
  }
  EXPECT_TRUE(has_desktop_counterpart(menu::NativeItem::kMinimize));
  EXPECT_TRUE(has_desktop_counterpart(menu::NativeItem::kCopy));
}

}  // namespace
}  // namespace noteloom::platform
