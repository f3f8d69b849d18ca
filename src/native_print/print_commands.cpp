// The commands native_print_prepare, native_print_open and native_print_discard. Arguments are read
// before anything else, so a missing or mistyped one fails with the shell's argument error; the
// calling window comes from the shell, never from the arguments.
#include <string>

#include "lib/command.h"
#include "native_print/print_actions.h"

namespace noteloom::native_print {
namespace {

// Success carries no data, so the web UI receives null; an error is reduced to its display text.
CommandReply to_null_reply(const sync::SyncResult<Unit>& result) {
  if (!result) return fail(result.error().display_text());
  return null_reply();
}

CommandReply prepare_command(const CommandCall& call) {
  PrintSnapshot snapshot;
  // Pairs each argument name with the snapshot field it fills. Reading stops at the first bad
  // argument in this order, so with both "path" and "requestId" missing the error is about "path".
  for (auto [key, field] :
       {std::pair{"vaultPath", &snapshot.vault_path}, std::pair{"expectedActor", &snapshot.expected_actor},
        std::pair{"path", &snapshot.path}, std::pair{"sourceHash", &snapshot.source_hash},
        std::pair{"requestId", &snapshot.request_id}}) {
    auto value = call.required<std::string>(key);
    if (!value) return value.failure();
    *field = std::move(*value);
  }
  // Checking the values is left to native_print_prepare; here they only need to be present and
  // strings.
  auto label = native_print_prepare(snapshot, call.window_label(), call.app());
  if (!label) return fail(label.error().display_text());
  return Json{{"windowLabel", std::move(*label)}};
}

CommandReply open_command(const CommandCall& call) {
  auto vault_path = call.required<std::string>("vaultPath");
  if (!vault_path) return vault_path.failure();
  auto expected_actor = call.required<std::string>("expectedActor");
  if (!expected_actor) return expected_actor.failure();
  auto window_label = call.required<std::string>("windowLabel");
  if (!window_label) return window_label.failure();
  // Two labels travel together: the argument names the preview to open, while call.window_label()
  // is the window that asked.
  return to_null_reply(
      native_print_open(*vault_path, *expected_actor, *window_label, call.window_label(), call.app()));
}

CommandReply discard_command(const CommandCall& call) {
  auto window_label = call.required<std::string>("windowLabel");
  if (!window_label) return window_label.failure();
  return to_null_reply(native_print_discard(*window_label, call.window_label()));
}

// Prepare and open block until the main loop answers, so they must stay kAsync; discard calls the
// window system directly and needs the main thread, hence kSync.
const CommandRegistration kPrintCommands{{
    {"native_print_prepare", CommandMode::kAsync, prepare_command},
    {"native_print_open", CommandMode::kAsync, open_command},
    {"native_print_discard", CommandMode::kSync, discard_command},
}};

}  // namespace
}  // namespace noteloom::native_print
