// Runs one command through the real dispatcher and waits for its reply.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "lib/dispatcher.h"
#include "lib/reply_text.h"
#include "support/fake_app.h"

namespace noteloom::testing {

// The reply of `name` called with `args`, as the web UI would receive it: the value, or the error.
inline CommandReply call_command(const std::string& name, Json args, AppHandle& app,
                                 const CommandTable& table = CommandTable::builtin()) {
  Dispatcher dispatcher(table, TaskRuntime::shared());
  auto promise = std::make_shared<std::promise<CommandReply>>();
  auto future = promise->get_future();
  dispatcher.dispatch(IpcRequest{name, std::move(args), CallerContext{"main", &app},
                                 [promise](CommandReply reply) { promise->set_value(std::move(reply)); }});
  if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    return fail("The command " + name + " did not reply within 60 seconds.");
  }
  CommandReply reply = future.get();
  if (!reply) return reply;
  return materialize_reply(std::move(*reply));
}

}  // namespace noteloom::testing
