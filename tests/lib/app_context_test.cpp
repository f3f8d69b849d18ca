/*
 * Pins the app's built-in configuration and menu bar to exact expected values, so a change to
 * either must be matched here. One test builds a context from an empty asset table and reads its
 * window, package, updater and icon settings; the other walks the menu layout once, tallying
 * entries by kind and collecting ids and accelerators to catch repeats.
 */
#include "lib/app_context.h"

#include <gtest/gtest.h>

#include <set>

#include "lib/menu.h"

namespace noteloom {
namespace {

TEST(AppContext, ConstantsOfTheMainWindowAndPackage) {
  AppContext context = build_app_context(WebAssetTable({}, {}));
  // Fatal, so that with no window or a second one the test stops before main_window() is used.
  ASSERT_EQ(context.settings.windows.size(), 1u);
  const auto& w = context.main_window();
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "NoteLoom");
  EXPECT_EQ(std::make_pair(w.width, w.height), std::make_pair(1280, 800));
  EXPECT_EQ(std::make_pair(w.min_width, w.min_height), std::make_pair(900, 600));
  EXPECT_EQ(context.package.version, "0.1.34");
  EXPECT_EQ(context.package.package_name, "noteloom-app");
  const auto& updater = context.settings.plugins["updater"];
  // rfind from position 0 can match only at the start, so 0 means the prefix is there and npos
  // that it isn't.
  EXPECT_EQ(updater["endpoints"][0].get<std::string>().rfind("https://", 0), 0u);
  EXPECT_TRUE(updater["endpoints"][0].get<std::string>().ends_with("/api/releases/macos"));
  EXPECT_EQ(updater["pubkey"].get<std::string>().size(), 152u);
  EXPECT_TRUE(updater["requireSignedVersion"].get<bool>());
  ASSERT_NE(context.default_window_icon, nullptr);
  EXPECT_EQ(context.default_window_icon->size(), 4096u);
}

TEST(MenuBar, FiftyFourDistinctIdsAndAccelerators) {
  std::set<std::string_view> ids;
  std::set<std::string_view> accelerators;
  std::size_t custom = 0, separators = 0, natives = 0;
  std::vector<std::string_view> titles;
  for (const auto& m : menu::menu_bar_layout()) {
    titles.push_back(m.title);
    for (const auto& e : m.entries) {
      switch (e.kind) {
        case menu::EntryKind::kCustom:
          ++custom;
          EXPECT_TRUE(ids.insert(e.id).second) << e.id;
          // Entries without a shortcut are skipped, or the second empty string would count as a
          // repeat.
          if (!e.accelerator.empty()) {
            EXPECT_TRUE(accelerators.insert(e.accelerator).second) << e.accelerator;
          }
          break;
        case menu::EntryKind::kSeparator:
          ++separators;
          break;
        // About items are tallied with the native ones, so the 14 below covers both kinds.
        case menu::EntryKind::kNative:
        case menu::EntryKind::kAbout:
          ++natives;
          break;
      }
    }
  }
  EXPECT_EQ(titles, (std::vector<std::string_view>{"NoteLoom", "File", "Edit", "Insert", "Format", "View",
                                                   "Window", "Help"}));
  EXPECT_EQ(custom, 54u);
  EXPECT_EQ(natives, 14u);
  EXPECT_EQ(separators, 22u);
  EXPECT_TRUE(ids.contains("quit_safely"));
  EXPECT_TRUE(ids.contains("view_graph"));
}

}  // namespace
}  // namespace noteloom
