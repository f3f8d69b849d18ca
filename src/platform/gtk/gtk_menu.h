// Turns the menu bar layout into a GtkMenuBar with accelerators.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <vector>

#include "lib/menu.h"
#include "lib/result.h"

namespace noteloom::platform::gtk {

// What the standard items act on.
struct NativeActions {
  GtkWindow* window;
  WebKitWebView* web_view;
  std::string product_name;
  std::string version;
};

// Builds the whole bar, or fails on the first entry that cannot be created. Standard items that
// have no counterpart on this desktop (Services, Hide, Hide Others, Show All) are left out; which
// keys the menu takes and which reach the page is decided in platform/menu_keys.h.
Result<GtkWidget*> build_menu_bar(const std::vector<menu::Menu>& layout, const NativeActions& natives,
                                  std::function<void(const std::string&)> on_click);

// The accelerator group holding the bar's shortcuts.
GtkAccelGroup* menu_accel_group(GtkWidget* menu_bar);

// "CmdOrCtrl+Shift+N" in GTK's notation ("<Primary><Shift>n"); empty when it cannot be expressed.
std::string to_gtk_accelerator(std::string_view accelerator);

}  // namespace noteloom::platform::gtk
