// Commands: the named operations the web UI calls over IPC, and the table they register in.
//
// Each subsystem registers its own commands from its own folder with a static registration:
//
//   namespace {
//   const CommandRegistration kVaultCommands{{
//       {"read_page", CommandMode::kAsync, [](const CommandCall& call) -> CommandReply { ... }},
//   }};
//   }
//
// The dispatcher knows no subsystem; a command that is not registered answers "not found".
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>

#include "lib/app_handle.h"
#include "lib/command_args.h"
#include "lib/json.h"
#include "lib/result.h"

namespace noteloom {

// Synchronous commands run to their end on the main thread inside the dispatcher; asynchronous
// ones run as detached tasks on the task runtime's workers.
enum class CommandMode { kSync, kAsync };

// What the command's result becomes on the wire: one JSON value, or one error text.
using CommandReply = Result<Json>;

// Who made the call: handles injected from the calling context, never from the arguments.
struct CallerContext {
  std::string window_label;  // "main" for the application's window (and the development bridge)
  AppHandle* app = nullptr;  // never null while commands are served
};

class CommandCall {
 public:
  CommandCall(const CommandArgs& args, const CallerContext& caller) : args_(args), caller_(caller) {}

  const std::string& name() const { return args_.command(); }
  const CommandArgs& args() const { return args_; }
  const std::string& window_label() const { return caller_.window_label; }
  AppHandle& app() const { return *caller_.app; }
  StateRegistry& state() const { return caller_.app->state(); }

  template <typename T>
  Result<T> required(std::string_view key) const {
    return args_.required<T>(key);
  }
  template <typename T>
  Result<std::optional<T>> optional(std::string_view key) const {
    return args_.optional<T>(key);
  }

 private:
  const CommandArgs& args_;
  const CallerContext& caller_;
};

using CommandHandler = std::function<CommandReply(const CommandCall&)>;

// How a command's arguments reach it: as a tree, or, for a command whose large arguments it only
// checks and stores as text, kept as the text they came in (ArgumentText) wherever the front end
// can read them so; its readers give the same values and errors either way.
enum class ArgumentForm { kTree, kText };

struct CommandDefinition {
  std::string name;
  CommandMode mode;
  CommandHandler handler;
  ArgumentForm arguments = ArgumentForm::kTree;
};

// Names are 8 to 31 bytes long; anything else is rejected before any comparison.
inline constexpr std::size_t kMinCommandNameLength = 8;
inline constexpr std::size_t kMaxCommandNameLength = 31;

class CommandTable {
 public:
  // The table every subsystem registers into at static initialisation.
  static CommandTable& builtin();

  // Adds a command. Registering a name twice, or a name outside 8..31 bytes, is a programming
  // error and aborts at start-up.
  void add(CommandDefinition definition);

  // Exact, case-sensitive match; null when the name is not registered.
  const CommandDefinition* find(std::string_view name) const;

  std::size_t size() const { return commands_.size(); }

 private:
  std::unordered_map<std::string, CommandDefinition> commands_;
};

// Registers a group of commands into CommandTable::builtin() during static initialisation.
struct CommandRegistration {
  CommandRegistration(std::initializer_list<CommandDefinition> definitions);
};

// Serialises a command's value: `null` for an empty result, otherwise the value's own JSON.
inline CommandReply null_reply() { return Json(nullptr); }

}  // namespace noteloom
