#include "platform/shell_gate.h"

#include <initializer_list>

namespace noteloom::platform {
namespace {

struct GroupGrants {
  std::string_view group;
  int entries;  // identical entries per operation: one per granting rule
  std::initializer_list<std::string_view> operations;
};

// The grant table as data, area by area. An operation granted by two rules (or, for the message
// dialog, three) holds that many identical entries; the count changes no admission.
const GroupGrants kGrants[] = {
    {"app",
     1,
     {"name", "version", "identifier", "bundle_type", "shell_version", "supports_multiple_windows",
      "register_listener", "remove_listener"}},
    {"event", 1, {"listen", "unlisten", "emit", "emit_to"}},
    {"image", 1, {"new_rgba", "from_bytes", "from_path", "rgba", "size"}},
    {"menu",
     1,
     {"new",
      "create_default",
      "append",
      "prepend",
      "insert",
      "remove",
      "remove_at",
      "items",
      "get",
      "popup",
      "set_as_app_menu",
      "set_as_window_menu",
      "set_as_window_list_menu",
      "set_as_help_menu",
      "text",
      "set_text",
      "is_enabled",
      "set_enabled",
      "is_checked",
      "set_checked",
      "set_accelerator",
      "set_icon"}},
    {"path",
     1,
     {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"}},
    {"process", 1, {"restart"}},
    {"resources", 1, {"close"}},
    {"store",
     1,
     {"load", "get_store", "set", "get", "has", "delete", "clear", "reset", "keys", "values", "entries",
      "length", "reload", "save"}},
    {"tray",
     1,
     {"new", "get_by_id", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
      "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
      "set_visible"}},
    {"updater", 1, {"check", "download", "install", "download_and_install"}},
    {"webview", 1, {"webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
    // The window group's default set.
    {"window",
     2,
     {"windows",
      "scale_factor",
      "inner_position",
      "outer_position",
      "inner_size",
      "outer_size",
      "is_fullscreen",
      "is_minimized",
      "is_maximized",
      "is_focused",
      "is_decorated",
      "is_resizable",
      "is_maximizable",
      "is_minimizable",
      "is_closable",
      "is_visible",
      "is_enabled",
      "is_always_on_top",
      "title",
      "theme",
      "current_monitor",
      "primary_monitor",
      "monitor_from_point",
      "available_monitors",
      "cursor_position",
      "activity_name",
      "scene_identifier",
      "internal_toggle_maximize"}},
    // "close" is the close request that the page's close listeners see first; "destroy" closes
    // without one. "start_dragging" is this desktop's stand-in for the native title-bar drag,
    // which WebKitGTK does not take from CSS.
    {"window", 1, {"close", "set_title", "destroy", "start_dragging"}},
    // The message dialog also serves the ask and confirm dialogs, hence three entries.
    {"dialog", 3, {"message"}},
    {"dialog", 2, {"open", "save"}},
    // File system: the group's default set and its reading and writing rules. Its configured
    // path scope is empty, so these reach only the paths picked or dropped during the run.
    {"fs",
     2,
     {"mkdir", "read_dir", "read_file", "read_text_file", "read_text_file_lines", "read_text_file_lines_next",
      "exists"}},
    {"fs",
     1,
     {"open", "read", "write", "seek", "fstat", "ftruncate", "create", "write_file", "write_text_file",
      "copy_file", "rename", "remove", "truncate", "stat", "lstat", "watch", "unwatch"}},
};

GrantTable build_grants() {
  const GrantEntry from_main{
      .local = true, .url_pattern = {}, .windows = {"main"}, .webviews = {}, .scope = {}};
  GrantTable table;
  for (const auto& area : kGrants) {
    for (std::string_view op : area.operations) {
      auto& entries = table["shell:" + std::string(area.group) + "|" + std::string(op)];
      entries.insert(entries.end(), static_cast<std::size_t>(area.entries), from_main);
    }
  }
  return table;
}

bool origin_matches(const GrantEntry& entry, const CallOrigin& origin) {
  if (entry.local) return origin.local;
  return !origin.local && glob_match(entry.url_pattern, origin.url);
}

bool any_matches(const std::vector<std::string>& patterns, std::string_view label) {
  for (const auto& pattern : patterns) {
    if (glob_match(pattern, label)) return true;
  }
  return false;
}

}  // namespace

CallOrigin CallOrigin::of_page(std::string_view page_url) {
  const std::size_t n = kAppOriginUrl.size();
  if (page_url.substr(0, n) == kAppOriginUrl && page_url.size() > n && page_url[n] == '/') {
    return {true, std::string(page_url)};
  }
  return remote(std::string(page_url));
}

const GrantTable& granted_operations() {
  static const GrantTable table = build_grants();
  return table;
}

std::optional<OperationName> split_operation_id(std::string_view id) {
  constexpr std::string_view kPrefix = "shell:";
  if (id.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  id.remove_prefix(kPrefix.size());
  const auto bar = id.find('|');
  if (bar == std::string_view::npos || bar == 0 || bar + 1 == id.size()) return std::nullopt;
  return OperationName{id.substr(0, bar), id.substr(bar + 1)};
}

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative matcher with one backtrack point: linear in practice, no recursion.
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::string not_allowed_text(std::string_view id) {
  return "Command " + std::string(id) + " not allowed by ACL";
}
std::string plugin_not_found_text(std::string_view group) {
  return "plugin " + std::string(group) + " not found";
}
std::string operation_not_found_text(std::string_view id) {
  return "Command " + std::string(id) + " not found";
}

Result<std::vector<GrantEntry>> ShellGate::admit(std::string_view id, const ShellCaller& caller) const {
  if (auto denied = denied_.find(id); denied != denied_.end()) {
    for (const auto& entry : denied->second) {
      if (origin_matches(entry, caller.origin)) return fail(not_allowed_text(id));
    }
  }
  std::vector<GrantEntry> kept;
  if (auto allowed = allowed_.find(id); allowed != allowed_.end()) {
    for (const auto& entry : allowed->second) {
      if (!origin_matches(entry, caller.origin)) continue;
      if (any_matches(entry.webviews, caller.webview_label) ||
          any_matches(entry.windows, caller.window_label)) {
        kept.push_back(entry);
      }
    }
  }
  if (kept.empty()) return fail(not_allowed_text(id));
  return kept;
}

Status<> ShellGate::admit_own_command(std::string_view name, const ShellCaller& caller) const {
  // Own commands need no entry from the application's origin; the tables hold none for them, so
  // from anywhere else the lookup would find nothing and refuse.
  if (caller.origin.local) return ok_status();
  return fail(not_allowed_text(name));
}

}  // namespace noteloom::platform
