// The permission gate of the shell's own operations: which of them the web UI may call, from
// which origin and which window.
//
// Operation identifiers have the form "shell:<group>|<operation>", for example
// "shell:dialog|open" or "shell:window|close"; the program's own IPC commands are bare names
// ("read_page") and are not looked up. The grant table is constant data (granted_operations());
// nothing adds, removes or narrows a grant at run time.
//
//   ShellGate gate = ShellGate::standard();
//   auto kept = gate.admit("shell:dialog|open", caller);
//   if (!kept) return kept.failure();   // "Command shell:dialog|open not allowed by ACL"
//
// Thread-safety: a ShellGate is immutable after construction and may be read from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"

namespace noteloom::platform {

// The application's own origin: the window serves the web UI from here, and the development
// bridge counts its own pages as this origin.
inline constexpr std::string_view kAppOriginUrl = "noteloom://localhost";

// Where the calling page was served from.
struct CallOrigin {
  bool local = true;  // the application's own origin
  std::string url;    // the page's address; matched against remote entries

  static CallOrigin app() { return {true, std::string(kAppOriginUrl) + "/"}; }
  static CallOrigin remote(std::string url) { return {false, std::move(url)}; }
  // Local exactly when `page_url` lies on the application's own origin.
  static CallOrigin of_page(std::string_view page_url);
};

// Who is calling: injected by the shell from the calling view, never taken from the arguments.
struct ShellCaller {
  std::string window_label;
  std::string webview_label;
  CallOrigin origin;
};

// One way in which a call of one operation is admitted.
struct GrantEntry {
  bool local = true;                   // local origin; otherwise remote with `url_pattern`
  std::string url_pattern;             // glob over the page's URL (remote entries only)
  std::vector<std::string> windows;    // glob patterns over window labels
  std::vector<std::string> webviews;   // glob patterns over web-view labels
  std::optional<std::uint64_t> scope;  // key into the command scopes; unused by this program

  bool operator==(const GrantEntry&) const = default;
};

// Operation identifier -> its entries (never empty).
using GrantTable = std::map<std::string, std::vector<GrantEntry>, std::less<>>;

// The 142 operations granted to the web UI, each with its entries (origin local, window `main`).
// That is every operation the shell's permission set grants, plus "shell:window|start_dragging",
// which stands in on this desktop for the native title-bar drag.
const GrantTable& granted_operations();

struct OperationName {
  std::string_view group;
  std::string_view operation;
};

// Whether `name` names a shell operation rather than one of the program's own commands.
inline bool is_shell_operation(std::string_view name) { return name.substr(0, 6) == "shell:"; }

// Splits "shell:<group>|<operation>"; nothing for a bare command name or a malformed identifier.
std::optional<OperationName> split_operation_id(std::string_view id);

// Glob match of the whole `text`: "*" any run of characters, "?" one character.
bool glob_match(std::string_view pattern, std::string_view text);

// "Command {id} not allowed by ACL", "plugin {group} not found", "Command {id} not found".
std::string not_allowed_text(std::string_view id);
std::string plugin_not_found_text(std::string_view group);
std::string operation_not_found_text(std::string_view id);

class ShellGate {
 public:
  ShellGate(GrantTable allowed, GrantTable denied)
      : allowed_(std::move(allowed)), denied_(std::move(denied)) {}

  // The gate of this program: the granted operations, nothing denied.
  static ShellGate standard() { return ShellGate(granted_operations(), {}); }

  // Admission of a shell operation: refused when a denied entry matches the origin, or when no
  // allowed entry matches both the origin and (one of) the window or web-view label. Returns
  // the kept entries, or "Command {id} not allowed by ACL".
  Result<std::vector<GrantEntry>> admit(std::string_view id, const ShellCaller& caller) const;

  // Admission of one of the program's own commands: they need no entry and go to the
  // dispatcher from the application's own origin; from any other origin they are refused with
  // "Command {name} not allowed by ACL".
  Status<> admit_own_command(std::string_view name, const ShellCaller& caller) const;

 private:
  GrantTable allowed_;
  GrantTable denied_;
};

}  // namespace noteloom::platform
