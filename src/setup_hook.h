// The one-time set-up run on the main thread once the window exists: the menu bar, the routing of
// menu clicks to the web UI, and the retrieval channel's empty state.
#pragma once

#include "platform/shell.h"

namespace noteloom {

Status<> run_setup_hook(platform::ShellApp& app);

// What every front end registers before serving commands, window or not.
void register_managed_state(StateRegistry& state);

}  // namespace noteloom
