// AppHandle: what commands may ask of the running application, whichever front end hosts it
// (the desktop window or the development bridge).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "lib/json.h"
#include "lib/state_registry.h"

namespace noteloom {

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Sends a back-end event to every listener of every page. Thread-safe; failures are ignored.
  virtual void emit(std::string_view event, const Json& payload) = 0;

  // Asks the event loop to end; the process then exits with `status`. Thread-safe.
  virtual void request_exit(int status) = 0;

  // Runs `task` on the main thread, later. Thread-safe.
  virtual void run_on_main(std::function<void()> task) = 0;

  virtual StateRegistry& state() = 0;
};

}  // namespace noteloom
