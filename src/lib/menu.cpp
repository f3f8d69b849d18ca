/*
 * Builds the menu bar as a constant table and hands out one shared copy of it. Three small helpers
 * each fill in only the fields that their kind of entry uses, build_layout() nests their results
 * into titled menus, and menu_bar_layout() runs it on the first call and keeps the result. Nothing
 * here creates a widget or handles a click. Every text is a view of a string literal, so entries
 * can be copied freely without owning their characters.
 */
#include "lib/menu.h"

namespace noteloom::menu {
namespace {

// Stores views, not copies, so the arguments must outlive the layout, as literals do; a temporary
// std::string would leave the entry dangling. Without a third argument the accelerator stays
// empty, as for "Markdown Link", and `native` keeps its default, kNone.
MenuEntry item(std::string_view id, std::string_view label, std::string_view accelerator = {}) {
  return {EntryKind::kCustom, id, label, accelerator};
}
MenuEntry separator() { return {EntryKind::kSeparator, {}, {}, {}}; }
// The label stays empty, so a reader of the layout has to go by `which`; the id is empty too.
MenuEntry native(NativeItem which) { return {EntryKind::kNative, {}, {}, {}, which}; }

// The order written here is the order of the bar and of each menu. Ids and accelerators each occur
// once in the whole table, and a new item should keep that so that one id or key combination means
// one action. The two About entries differ: the first menu's is kAbout and has no id, while the
// one under Help is a custom item with the id "about". Quitting is also a custom item,
// "quit_safely", since NativeItem has no value for it.
std::vector<Menu> build_layout() {
  return {
      {"NoteLoom",
       {
           {EntryKind::kAbout, {}, "About NoteLoom", {}},
           item("check_updates", "Check for Updates…"),
           separator(),
           item("preferences", "Settings…", "CmdOrCtrl+,"),
           separator(),
           native(NativeItem::kServices),
           separator(),
           native(NativeItem::kHide),
           native(NativeItem::kHideOthers),
           native(NativeItem::kShowAll),
           separator(),
           item("quit_safely", "Quit NoteLoom", "CmdOrCtrl+Q"),
       }},
      {"File",
       {
           item("new_page", "New Page", "CmdOrCtrl+N"),
           item("new_folder", "New Folder", "CmdOrCtrl+Shift+N"),
           separator(),
           item("open_vault", "Open Vault…", "CmdOrCtrl+O"),
           separator(),
           item("save", "Save", "CmdOrCtrl+S"),
           separator(),
           item("file_print", "Print…", "CmdOrCtrl+P"),
           separator(),
           item("close_tab", "Close Tab", "CmdOrCtrl+W"),
           item("close_all_tabs", "Close All Tabs", "CmdOrCtrl+Shift+W"),
       }},
      {"Edit",
       {
           native(NativeItem::kUndo),
           native(NativeItem::kRedo),
           separator(),
           native(NativeItem::kCut),
           native(NativeItem::kCopy),
           native(NativeItem::kPaste),
           native(NativeItem::kSelectAll),
           separator(),
           item("find", "Find…", "CmdOrCtrl+F"),
           item("find_replace", "Find and Replace…", "CmdOrCtrl+Alt+F"),
       }},
      {"Insert",
       {
           item("insert_link", "Wikilink", "CmdOrCtrl+Shift+K"),
           item("insert_markdown_link", "Markdown Link"),
           separator(),
           item("insert_code_block", "Code Block"),
           item("insert_math_block", "Math Block"),
           item("insert_table", "Table"),
           item("insert_callout", "Callout"),
           item("insert_divider", "Horizontal Divider"),
           separator(),
           item("insert_bullet_list", "Bullet List"),
           item("insert_numbered_list", "Numbered List"),
           item("insert_task_list", "Task List"),
           item("insert_toggle", "Toggle / Collapsible"),
           separator(),
           item("insert_image", "Image…"),
           separator(),
           item("insert_footnote", "Footnote"),
           item("insert_quote", "Quote Block"),
       }},
      {"Format",
       {
           item("format_bold", "Bold", "CmdOrCtrl+B"),
           item("format_italic", "Italic", "CmdOrCtrl+I"),
           item("format_code", "Inline Code"),
           item("format_strikethrough", "Strikethrough", "CmdOrCtrl+Shift+X"),
           item("format_highlight", "Highlight", "CmdOrCtrl+Shift+H"),
           separator(),
           item("format_heading_1", "Heading 1", "CmdOrCtrl+1"),
           item("format_heading_2", "Heading 2", "CmdOrCtrl+2"),
           item("format_heading_3", "Heading 3", "CmdOrCtrl+3"),
           item("format_heading_4", "Heading 4", "CmdOrCtrl+4"),
           item("format_heading_5", "Heading 5", "CmdOrCtrl+5"),
           item("format_heading_6", "Heading 6", "CmdOrCtrl+6"),
           separator(),
           item("format_comment", "Comment", "CmdOrCtrl+/"),
       }},
      {"View",
       {
           item("toggle_sidebar", "Toggle Sidebar", "CmdOrCtrl+Backslash"),
           item("toggle_readonly", "Toggle Read-only Mode", "CmdOrCtrl+E"),
           separator(),
           item("view_files", "Files"),
           item("view_table", "Table View"),
           item("view_kanban", "Kanban View"),
           item("view_calendar", "Calendar View"),
           item("view_cards", "Cards View"),
           item("view_graph", "Knowledge Graph"),
           separator(),
           item("command_palette", "Command Palette", "CmdOrCtrl+K"),
       }},
      {"Window",
       {
           native(NativeItem::kMinimize),
           native(NativeItem::kMaximize),
           separator(),
           native(NativeItem::kFullScreen),
           separator(),
           item("navigate_back", "Back", "CmdOrCtrl+["),
           item("navigate_forward", "Forward", "CmdOrCtrl+]"),
           separator(),
           item("next_tab", "Next Tab", "CmdOrCtrl+Shift+]"),
           item("prev_tab", "Previous Tab", "CmdOrCtrl+Shift+["),
       }},
      {"Help",
       {
           item("keyboard_shortcuts", "Keyboard Shortcuts"),
           item("documentation", "Documentation"),
           separator(),
           item("about", "About NoteLoom"),
       }},
  };
}

}  // namespace

const std::vector<Menu>& menu_bar_layout() {
  // Initialised on the first call, which C++ makes safe when several threads arrive together;
  // later calls return the same object. It is const, so threads can read it without a lock, but
  // the reference must not be used once static objects are destroyed at exit.
  static const std::vector<Menu> layout = build_layout();
  return layout;
}

}  // namespace noteloom::menu
