/*
 * Walks the layout once and creates a GTK item for each entry, giving each clickable item a
 * heap-allocated target that its "activate" handler reads. The targets belong to their widgets and
 * the accelerator group belongs to the bar, so the returned bar carries what its handlers need.
 * Accelerators are first rewritten in GTK's notation and then parsed into a key value and
 * modifiers. A failure part way destroys the bar and returns a message instead.
 */
#include "platform/gtk/gtk_menu.h"

#include <cctype>
#include <memory>

#include "platform/menu_keys.h"

namespace noteloom::platform::gtk {
namespace {

// Data for one custom item: its own copy of the id, and a share in the single click callback,
// which lives until the last item holding it is gone.
struct ClickTarget {
  std::string id;
  std::shared_ptr<std::function<void(const std::string&)>> on_click;
};

// Gives the key name GTK's parser expects, or an empty string for a key outside these cases. "N"
// becomes "n", "F11" stays as it is, and ";" gives the empty result that to_gtk_accelerator passes
// on as a failure.
std::string key_name(std::string_view key) {
  if (key == ",") return "comma";
  if (key == "/") return "slash";
  if (key == "[") return "bracketleft";
  if (key == "]") return "bracketright";
  if (key == "Backslash") return "backslash";
  // The digit test separates function keys such as "F5" from the plain letter "F", which has one
  // character and is lowercased below.
  if (key.size() >= 2 && key[0] == 'F' && std::isdigit(static_cast<unsigned char>(key[1])))
    return std::string(key);
  if (key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0]))) {
    return std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(key[0]))));
  }
  return {};
}

struct NativeLabel {
  menu::NativeItem item;
  const char* label;
};
// A native item that passes has_desktop_counterpart needs a row here, because build_menu_bar fails
// when native_label finds none.
constexpr NativeLabel kNativeLabels[] = {
    {menu::NativeItem::kUndo, "Undo"},
    {menu::NativeItem::kRedo, "Redo"},
    {menu::NativeItem::kCut, "Cut"},
    {menu::NativeItem::kCopy, "Copy"},
    {menu::NativeItem::kPaste, "Paste"},
    {menu::NativeItem::kSelectAll, "Select All"},
    {menu::NativeItem::kMinimize, "Minimize"},
    {menu::NativeItem::kMaximize, "Zoom"},
    {menu::NativeItem::kFullScreen, "Toggle Full Screen"},
};

const char* native_label(menu::NativeItem item) {
  for (const auto& n : kNativeLabels) {
    if (n.item == item) return n.label;
  }
  return nullptr;
}

// Each native item keeps its own copy of the actions, so the caller's NativeActions need not
// outlive the build. The window and web view in it are plain pointers and must still be valid when
// the item is activated.
struct NativeTarget {
  menu::NativeItem item;
  NativeActions actions;
};

void run_native(GtkMenuItem*, gpointer data) {
  const auto& target = *static_cast<NativeTarget*>(data);
  GtkWindow* window = target.actions.window;
  WebKitWebView* view = target.actions.web_view;
  switch (target.item) {
    case menu::NativeItem::kUndo:
      webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_UNDO);
      break;
    case menu::NativeItem::kRedo:
      webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_REDO);
      break;
    case menu::NativeItem::kCut:
      webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_CUT);
      break;
    case menu::NativeItem::kCopy:
      webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_COPY);
      break;
    case menu::NativeItem::kPaste:
      webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_PASTE);
      break;
    case menu::NativeItem::kSelectAll:
      webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_SELECT_ALL);
      break;
    case menu::NativeItem::kMinimize:
      gtk_window_iconify(window);
      break;
    case menu::NativeItem::kMaximize:
      // The state is read at activation, so the item toggles correctly even if the window was
      // maximized by other means since the last click.
      if (gtk_window_is_maximized(window))
        gtk_window_unmaximize(window);
      else
        gtk_window_maximize(window);
      break;
    case menu::NativeItem::kFullScreen: {
      // A window that is not realized yet has no GdkWindow; it counts as not full screen, so the
      // request is to enter that mode.
      GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
      const bool full = gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN);
      if (full)
        gtk_window_unfullscreen(window);
      else
        gtk_window_fullscreen(window);
      break;
    }
    default:
      break;
  }
}

void show_about(GtkMenuItem*, gpointer data) {
  const auto& actions = *static_cast<NativeActions*>(data);
  // The property names and values form a variadic list, which the final nullptr must end.
  gtk_show_about_dialog(actions.window, "program-name", actions.product_name.c_str(), "version",
                        actions.version.c_str(), nullptr);
}

// Hands `value` to the widget, which deletes it when the widget is finalized. T must be the
// allocated type so that the right destructor runs. There is one key, so attaching a second value
// to the same widget would delete the first.
template <typename T>
void attach_owned(GtkWidget* widget, T* value) {
  g_object_set_data_full(G_OBJECT(widget), "noteloom-target", value,
                         [](gpointer p) { delete static_cast<T*>(p); });
}

}  // namespace

// Cuts the text at each "+": all pieces but the last must be known modifiers, and the last is the
// key. "CmdOrCtrl+Shift+N" has pieces starting at 0, 10 and 16, which build "<Primary>", then
// "<Primary><Shift>", then the final "n".
std::string to_gtk_accelerator(std::string_view accelerator) {
  std::string out;
  std::size_t start = 0;
  // Using <= lets an empty last piece, from empty text or a trailing "+", reach key_name, which
  // rejects it.
  while (start <= accelerator.size()) {
    std::size_t plus = accelerator.find('+', start);
    // A trailing "+" would be the key itself; none of the bar's accelerators uses it.
    std::string_view part =
        accelerator.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
    if (plus == std::string_view::npos) {
      std::string key = key_name(part);
      // An unknown key drops the modifiers already collected, so a caller never gets "<Primary>"
      // without a key.
      return key.empty() ? std::string() : out + key;
    }
    if (part == "CmdOrCtrl")
      out += "<Primary>";
    else if (part == "Shift")
      out += "<Shift>";
    else if (part == "Alt")
      out += "<Alt>";
    else
      return {};
    start = plus + 1;
  }
  return {};
}

Result<GtkWidget*> build_menu_bar(const std::vector<menu::Menu>& layout, const NativeActions& natives,
                                  std::function<void(const std::string&)> on_click) {
  // The callback is moved into shared storage once, because many items need it and it has to
  // outlive this call.
  auto shared_click = std::make_shared<std::function<void(const std::string&)>>(std::move(on_click));
  GtkWidget* bar = gtk_menu_bar_new();
  GtkAccelGroup* accel = gtk_accel_group_new();
  // The bar takes over the group's creation reference, so the group is released with the bar.
  // menu_accel_group finds it again under the same key.
  g_object_set_data_full(G_OBJECT(bar), "noteloom-accel", accel, g_object_unref);

  for (const auto& m : layout) {
    GtkWidget* submenu = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(submenu), accel);
    GtkWidget* title = gtk_menu_item_new_with_label(std::string(m.title).c_str());
    if (submenu == nullptr || title == nullptr) {
      gtk_widget_destroy(bar);
      return fail("The menu \"" + std::string(m.title) + "\" could not be created.");
    }
    bool after_separator = true;  // no separator first, none doubled by a left-out item
    for (const auto& entry : m.entries) {
      // This test comes before the label lookup, where an item without a label would fail the
      // whole build.
      if (entry.kind == menu::EntryKind::kNative && !has_desktop_counterpart(entry.native)) continue;
      if (entry.kind == menu::EntryKind::kSeparator && after_separator) continue;
      // Skipped entries do not reach this line, so the flag describes the last item really
      // appended. For Copy, separator, left-out item, separator, Paste, the second separator is
      // dropped.
      after_separator = entry.kind == menu::EntryKind::kSeparator;
      GtkWidget* widget = nullptr;
      switch (entry.kind) {
        case menu::EntryKind::kSeparator:
          widget = gtk_separator_menu_item_new();
          break;
        case menu::EntryKind::kAbout: {
          widget = gtk_menu_item_new_with_label(std::string(entry.label).c_str());
          auto* target = new NativeActions(natives);
          attach_owned(widget, target);
          g_signal_connect(widget, "activate", G_CALLBACK(show_about), target);
          break;
        }
        case menu::EntryKind::kNative: {
          const char* label = native_label(entry.native);
          if (label == nullptr) {
            gtk_widget_destroy(bar);
            return fail("The standard menu item " + std::to_string(static_cast<int>(entry.native)) +
                        " cannot be created on this desktop.");
          }
          widget = gtk_menu_item_new_with_label(label);
          auto* target = new NativeTarget{entry.native, natives};
          attach_owned(widget, target);
          g_signal_connect(widget, "activate", G_CALLBACK(run_native), target);
          const StandardKey key = standard_key(entry.native);
          if (!key.accelerator.empty()) {
            guint keyval = 0;
            GdkModifierType mods{};
            gtk_accelerator_parse(to_gtk_accelerator(key.accelerator).c_str(), &keyval, &mods);
            // A bound key joins the accelerator group, so pressing it activates the item like a
            // click, and the visible flag also prints it beside the label.
            if (key.bound) {
              gtk_widget_add_accelerator(widget, "activate", accel, keyval, mods, GTK_ACCEL_VISIBLE);
            } else {
              // Shown only: the key itself goes on to the focused field in the page.
              gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(widget))), keyval, mods);
            }
          }
          break;
        }
        case menu::EntryKind::kCustom: {
          widget = gtk_menu_item_new_with_label(std::string(entry.label).c_str());
          auto* target = new ClickTarget{std::string(entry.id), shared_click};
          attach_owned(widget, target);
          g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                             const auto& t = *static_cast<ClickTarget*>(data);
                             (*t.on_click)(t.id);
                           }),
                           target);
          if (!entry.accelerator.empty()) {
            guint key = 0;
            GdkModifierType mods{};
            gtk_accelerator_parse(to_gtk_accelerator(entry.accelerator).c_str(), &key, &mods);
            // The parser reports failure as key 0. The empty string to_gtk_accelerator returns for
            // an unsupported accelerator ends here too.
            if (key == 0) {
              gtk_widget_destroy(bar);
              return fail("The accelerator " + std::string(entry.accelerator) + " of menu item " +
                          std::string(entry.id) + " cannot be expressed on this desktop.");
            }
            gtk_widget_add_accelerator(widget, "activate", accel, key, mods, GTK_ACCEL_VISIBLE);
          }
          break;
        }
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(submenu), widget);
    }
    // The flag is also still true when nothing was appended, so the last child is checked to be a
    // separator before it is removed. This clears the separator left at the end when the entries
    // after it were skipped.
    if (after_separator) {
      GList* children = gtk_container_get_children(GTK_CONTAINER(submenu));
      if (GList* last = g_list_last(children); last != nullptr && GTK_IS_SEPARATOR_MENU_ITEM(last->data)) {
        gtk_widget_destroy(GTK_WIDGET(last->data));
      }
      // Frees the list cells; the widgets in it still belong to the submenu.
      g_list_free(children);
    }
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(title), submenu);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), title);
  }
  return bar;
}

// The pointer is borrowed from the bar and stays valid as long as the bar does, unless the caller
// takes a reference. The shortcuts respond in a window once this group has been added to it.
GtkAccelGroup* menu_accel_group(GtkWidget* menu_bar) {
  return GTK_ACCEL_GROUP(g_object_get_data(G_OBJECT(menu_bar), "noteloom-accel"));
}

}  // namespace noteloom::platform::gtk
