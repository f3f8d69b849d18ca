// The native menu bar as data: eight menus whose custom items carry the ids that reach the web UI
// as "menu-action" events. The desktop shell turns this layout into real menus; the ids are the
// contract with the web UI and never change at run time.
#pragma once

#include <string_view>
#include <vector>

namespace noteloom::menu {

enum class EntryKind { kCustom, kSeparator, kNative, kAbout };

// Standard items that act natively and send no event.
enum class NativeItem {
  kNone,
  kUndo,
  kRedo,
  kCut,
  kCopy,
  kPaste,
  kSelectAll,
  kMinimize,
  kMaximize,
  kFullScreen,
  kServices,
  kHide,
  kHideOthers,
  kShowAll,
};

struct MenuEntry {
  EntryKind kind;
  std::string_view id;           // custom items only
  std::string_view label;        // custom and About items
  std::string_view accelerator;  // "CmdOrCtrl+Shift+N"; empty when none
  NativeItem native = NativeItem::kNone;
};

struct Menu {
  std::string_view title;
  std::vector<MenuEntry> entries;
};

// The whole bar, in order: application menu, File, Edit, Insert, Format, View, Window, Help.
const std::vector<Menu>& menu_bar_layout();

// The event every custom item sends, with its id as the payload.
inline constexpr std::string_view kMenuActionEvent = "menu-action";

}  // namespace noteloom::menu
