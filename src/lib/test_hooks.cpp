/*
 * Puts one synchronous command into the table when the environment switch is exactly "1"; the
 * command passes its two arguments on to the application's emit.
 */
#include "lib/test_hooks.h"

#include <cstdlib>
#include <string_view>

namespace noteloom {

void register_test_hooks_if_enabled(CommandTable& table) {
  const char* flag = std::getenv("NOTELOOM_TEST_HOOKS");
  // Null is tested first, because building a string_view from a null pointer is undefined.
  if (flag == nullptr || std::string_view(flag) != "1") return;
  // Emits a back-end event as if the native side had: {event, payload}.
  table.add({"test_emit_event", CommandMode::kSync, [](const CommandCall& call) -> CommandReply {
               auto event = call.required<std::string>("event");
               if (!event) return event.failure();
               auto payload = call.required<Json>("payload");
               if (!payload) return payload.failure();
               call.app().emit(*event, *payload);
               return null_reply();
             }});
}

}  // namespace noteloom
