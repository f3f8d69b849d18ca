// The desktop shell as the start-up code assembles it: a builder that takes URI-scheme handlers,
// the setup hook and the invoke handler, then runs the platform event loop with the context.
//
// Only src/platform/gtk implements it on top of GTK and WebKitGTK; nothing else includes those.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lib/app_context.h"
#include "lib/app_handle.h"
#include "lib/dispatcher.h"
#include "lib/menu.h"
#include "lib/result.h"
#include "platform/shell_services.h"

namespace noteloom::platform {

struct SchemeRequest {
  std::string method;
  std::string uri;
  std::map<std::string, std::string> headers;
  std::vector<std::uint8_t> body;
};

struct SchemeResponse {
  int status = 200;
  std::string content_type = "text/plain";
  std::map<std::string, std::string> headers;
  std::vector<std::uint8_t> body;
};

// Answers one request of a private scheme, on the main thread. `webview_label` names the view
// that made it.
using SchemeHandler = std::function<SchemeResponse(const std::string& webview_label, const SchemeRequest&)>;

// The running application as the setup hook sees it.
class ShellApp : public AppHandle {
 public:
  // Builds the native menu bar from `layout` and makes it the application menu, replacing the
  // default one; a click on a custom item calls `on_click` with the item's id on the main thread.
  virtual Status<> install_menu(const std::vector<menu::Menu>& layout,
                                std::function<void(const std::string&)> on_click) = 0;
};

using SetupHook = std::function<Status<>(ShellApp&)>;

class ShellBuilder {
 public:
  virtual ~ShellBuilder() = default;
  virtual void register_uri_scheme(std::string scheme, SchemeHandler handler) = 0;
  // The shell's own operations (dialogs, file access, key-value store, process restart, ...):
  // the window answers them through `services`, after registering its window and dialog groups
  // there, and gives picked and dropped paths to its file scope.
  virtual void add_services(std::shared_ptr<ShellServices> services) = 0;
  virtual void set_setup_hook(SetupHook hook) = 0;
  virtual void set_invoke_handler(Dispatcher* dispatcher) = 0;
  // Builds the application from `context` and runs the event loop; returns the exit status, or
  // the shell's error when the application cannot be built or run.
  virtual Result<int> run(AppContext context) = 0;
};

std::unique_ptr<ShellBuilder> make_desktop_shell();

// Settings of WebKit's web process that only its environment carries. Sets environment variables,
// so it runs before any thread starts, in a run that opens the window.
void prepare_web_process_environment();

}  // namespace noteloom::platform
