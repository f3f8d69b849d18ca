#include "lib/dispatcher.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

namespace noteloom {
namespace {

CommandArgs make_args(const std::string& name, std::variant<Json, RawBytes, ArgumentText>& payload) {
  if (auto* bytes = std::get_if<RawBytes>(&payload)) return CommandArgs(name, *bytes);
  if (auto* text = std::get_if<ArgumentText>(&payload)) return CommandArgs(name, std::move(*text));
  return CommandArgs(name, std::move(std::get<Json>(payload)));
}

// Runs one handler; an exception escaping it becomes that call's error, never another's.
CommandReply run_handler(const CommandDefinition& command, const CommandArgs& args,
                         const CallerContext& caller) {
  try {
    return command.handler(CommandCall(args, caller));
  } catch (const std::exception& e) {
    return fail("Command " + command.name + " failed: " + e.what());
  }
}

// With NOTELOOM_TRACE_STARTUP set, the first command served is reported on standard error with
// the monotonic clock, so start-up can be measured from outside the process.
void trace_first_command(const std::string& name) {
  static const bool enabled = std::getenv("NOTELOOM_TRACE_STARTUP") != nullptr;
  static std::atomic<bool> done{false};
  if (!enabled || done.exchange(true)) return;
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  std::fprintf(stderr, "[startup] first command %s at monotonic %.6f\n", name.c_str(),
               std::chrono::duration<double>(now).count());
}

}  // namespace

std::string command_not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

std::string command_not_allowed_text(std::string_view name) {
  return "Command " + std::string(name) + " not allowed by ACL";
}

bool Dispatcher::invoke(IpcRequest request) {
  const CommandDefinition* command = table_.find(request.name);
  if (command == nullptr) return false;

  if (command->mode == CommandMode::kSync) {
    auto args = std::make_shared<CommandArgs>(make_args(request.name, request.payload));
    request.reply(run_handler(*command, *args, request.caller));
    // Freeing a large argument object (an attachment chunk is a million JSON numbers) takes longer
    // than the command itself: let the blocking pool do it instead of the main thread.
    runtime_.spawn_blocking([args = std::move(args)]() mutable { args.reset(); });
    return true;
  }

  auto shared = std::make_shared<IpcRequest>(std::move(request));
  runtime_.spawn([command, shared] {
    CommandArgs args = make_args(shared->name, shared->payload);
    shared->reply(run_handler(*command, args, shared->caller));
  });
  return true;
}

bool Dispatcher::reads_argument_text(std::string_view name) const {
  const CommandDefinition* command = table_.find(name);
  return command != nullptr && command->arguments == ArgumentForm::kText;
}

void Dispatcher::dispatch(IpcRequest request) {
  trace_first_command(request.name);
  auto reply = request.reply;
  std::string name = request.name;
  if (!invoke(std::move(request))) reply(fail(command_not_found_text(name)));
}

}  // namespace noteloom
