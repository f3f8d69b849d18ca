// Process restart: the web UI asks for it (after an update is installed, for example); the event
// loop ends normally, and start-up then replaces the process with a fresh copy of itself, with
// the same arguments and environment.
//
// Thread-safety: request_restart() and restart_requested() may be called from any thread;
// restart_self() only from the main thread once the event loop has ended.
#pragma once

#include <filesystem>

#include "lib/result.h"

namespace noteloom::platform {

// Marks that the process must start again once the event loop ends.
void request_restart();
bool restart_requested();

// Makes the restart run `executable` instead of this process's own image: after an update has
// been renamed over the executable, /proc/self/exe still names the old, replaced file.
void set_restart_executable(std::filesystem::path executable);

// Executes /proc/self/exe (or the executable set above) with the arguments of this run. Descriptors other
// than the standard three are closed on the way (close-on-exec). Returns only on failure.
Status<> restart_self();

}  // namespace noteloom::platform
