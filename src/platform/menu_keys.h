// Which component a key press reaches first in the window, and the standard items' keys.
//
// The rule, one for the whole menu bar:
//   - A custom item's accelerator belongs to the menu. The window handles it before the web view
//     sees the key, so Ctrl+B, Ctrl+I, Ctrl+K, Ctrl+P, Ctrl+N, Ctrl+S and the rest produce exactly
//     one "menu-action" and never also the page's own key handler.
//   - The standard editing items (undo, redo, cut, copy, paste, select all) show their keys but
//     do not bind them: those keys go to the focused text field, which acts on them natively
//     (the editor's own undo history, the field's own selection). Choosing the item from the menu
//     runs the same editing command in the web view.
//   - Full screen binds F11, which no page handler uses. Minimize and Zoom have no key here.
// No custom accelerator may equal a standard item's key (tested).
#pragma once

#include <string_view>

#include "lib/menu.h"

namespace noteloom::platform {

struct StandardKey {
  std::string_view accelerator;  // in the menu's notation ("CmdOrCtrl+Shift+Z"); empty: none
  bool bound;                    // false: shown in the menu only, the key reaches the page
};

constexpr StandardKey standard_key(menu::NativeItem item) {
  switch (item) {
    case menu::NativeItem::kUndo:
      return {"CmdOrCtrl+Z", false};
    case menu::NativeItem::kRedo:
      return {"CmdOrCtrl+Shift+Z", false};
    case menu::NativeItem::kCut:
      return {"CmdOrCtrl+X", false};
    case menu::NativeItem::kCopy:
      return {"CmdOrCtrl+C", false};
    case menu::NativeItem::kPaste:
      return {"CmdOrCtrl+V", false};
    case menu::NativeItem::kSelectAll:
      return {"CmdOrCtrl+A", false};
    case menu::NativeItem::kFullScreen:
      return {"F11", true};
    default:
      return {"", false};
  }
}

// Standard items with no meaning on this desktop, left out of the bar: Services, Hide, Hide
// Others, Show All (a separator left doubled by them is dropped too).
constexpr bool has_desktop_counterpart(menu::NativeItem item) {
  switch (item) {
    case menu::NativeItem::kServices:
    case menu::NativeItem::kHide:
    case menu::NativeItem::kHideOthers:
    case menu::NativeItem::kShowAll:
    case menu::NativeItem::kNone:
      return false;
    default:
      return true;
  }
}

}  // namespace noteloom::platform
