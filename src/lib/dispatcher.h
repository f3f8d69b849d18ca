// The dispatcher: the single entry point of IPC calls from the web UI, shared by the desktop
// window and the development bridge.
//
// It selects the command by its exact name, runs synchronous commands at once on the calling
// (main) thread and asynchronous ones as detached tasks, and hands the caller one reply: the
// serialised result or the error text. It takes no lock and holds no state of its own.
#pragma once

#include <functional>
#include <string>
#include <variant>

#include "lib/command.h"
#include "lib/task_runtime.h"

namespace noteloom {

struct IpcRequest {
  std::string name;
  std::variant<Json, RawBytes, ArgumentText> payload;
  CallerContext caller;
  // Called exactly once, from whichever thread finished the command. The front end moves the
  // reply to where it must be delivered.
  std::function<void(CommandReply)> reply;
};

class Dispatcher {
 public:
  Dispatcher(const CommandTable& table, TaskRuntime& runtime) : table_(table), runtime_(runtime) {}

  // Returns false, without replying, when the name is not a registered command; otherwise takes
  // charge of the reply. REQUIRES: called on the main thread.
  bool invoke(IpcRequest request);

  // Like invoke(), but answers an unknown name with "Command {name} not found".
  void dispatch(IpcRequest request);

  // Whether command `name` takes its arguments as text (ArgumentForm::kText). Any thread.
  bool reads_argument_text(std::string_view name) const;

 private:
  const CommandTable& table_;
  TaskRuntime& runtime_;
};

std::string command_not_found_text(std::string_view name);
std::string command_not_allowed_text(std::string_view name);

}  // namespace noteloom
