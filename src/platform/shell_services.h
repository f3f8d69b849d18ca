// The shell's own operations as one service, shared by the desktop window and the development
// bridge: every "shell:<group>|<operation>" call from the web UI passes the permission gate
// (shell_gate.h) and then goes to the handler of its group.
//
// Groups answered here, the same for both front ends:
//   app       version
//   event     listen / unlisten (the page's listeners of shell events, e.g. close requests)
//   fs        read_file, read_text_file, write_file, write_text_file, on paths of the run-time
//             file scope only (file_scope.h)
//   store     the key-value store (kv_store.h), all of its operations
//   process   restart
// The front end registers "window" and "dialog"; start-up registers "updater" and "resources"
// (updater/updater_service.h). The core groups image, menu, path, resources, tray and webview
// are known; their operations, like every other operation that no screen of the web UI calls,
// answer "Command {id} not found". A group nobody registered answers "plugin {group} not found".
//
// Threading: call() may be made from any thread; the reply is called exactly once, possibly on
// another thread (file operations run on the task runtime's blocking pool).
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "lib/app_handle.h"
#include "lib/command.h"
#include "platform/file_scope.h"
#include "platform/kv_store.h"
#include "platform/shell_gate.h"

namespace noteloom::platform {

using ShellReply = std::function<void(CommandReply)>;

// One admitted call as its group's handler receives it.
struct ShellCall {
  std::string id;         // "shell:dialog|open"
  std::string operation;  // "open"
  Json args;              // the argument object
  ShellCaller caller;
  AppHandle* app = nullptr;  // never null
};

using ShellGroupHandler = std::function<void(ShellCall call, ShellReply reply)>;

// The page's listeners of shell events ("shell:close-requested"). Listeners belong to the page
// that registered them: the window clears them whenever its page (re)loads.
class ShellEventListeners {
 public:
  // Returns the listener's id.
  std::uint64_t listen(const std::string& event);
  // Whether the listener existed.
  bool unlisten(const std::string& event, std::uint64_t id);
  bool has_listener(std::string_view event) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  std::multimap<std::string, std::uint64_t, std::less<>> listeners_;
};

// The event the window sends instead of closing while the page listens to it.
inline constexpr std::string_view kCloseRequestedEvent = "shell:close-requested";

class ShellServices {
 public:
  ShellServices(ShellGate gate, std::string version, std::filesystem::path store_dir);

  // Adds the handler of `group`, replacing any earlier one.
  // REQUIRES: called before the first call() (at start-up, on the main thread).
  void register_group(std::string group, ShellGroupHandler handler);

  // Admits the call and runs it; refusals and unknown groups or operations answer with the
  // gate's texts, and arguments nesting deeper than kJsonDepthLimit (bounded_json.h) with "The
  // request nests deeper than 512 levels."
  void call(std::string_view id, Json args, const ShellCaller& caller, AppHandle& app,
            ShellReply reply) const;

  // The program's own commands from `caller`: OK to dispatch, or the refusal.
  Status<> admit_own_command(std::string_view name, const ShellCaller& caller) const {
    return gate_.admit_own_command(name, caller);
  }

  FileScope& file_scope() { return file_scope_; }
  KeyValueStores& stores() { return stores_; }
  ShellEventListeners& events() { return events_; }

 private:
  void register_builtin_groups();

  ShellGate gate_;
  std::string version_;
  FileScope file_scope_;
  KeyValueStores stores_;
  ShellEventListeners events_;
  std::map<std::string, ShellGroupHandler, std::less<>> groups_;
};

// Answers every call with "Command {id} not found": the handler of a known group whose
// operations no screen uses.
void answer_not_found(const ShellCall& call, const ShellReply& reply);

}  // namespace noteloom::platform
