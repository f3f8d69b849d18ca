// The shell's own operations that the web UI calls through the same bridge as commands, under
// names beginning "shell:". The window answers them itself; the development bridge answers them
// as far as they mean anything without a window.
#pragma once

#include <string_view>

namespace noteloom::platform {

enum class ShellOperation { kUnknown, kAppVersion, kCloseGuard, kWindowClose, kWindowStartDrag };

inline bool is_shell_operation(std::string_view name) { return name.substr(0, 6) == "shell:"; }

inline ShellOperation parse_shell_operation(std::string_view name) {
  if (name == "shell:app_version") return ShellOperation::kAppVersion;
  if (name == "shell:close_guard") return ShellOperation::kCloseGuard;
  if (name == "shell:window_close") return ShellOperation::kWindowClose;
  if (name == "shell:window_start_drag") return ShellOperation::kWindowStartDrag;
  return ShellOperation::kUnknown;
}

}  // namespace noteloom::platform
