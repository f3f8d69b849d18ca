// Commands that exist only when NOTELOOM_TEST_HOOKS=1, so that end-to-end tests can make the back
// end do what a person would otherwise trigger natively (a menu click, for instance).
#pragma once

#include "lib/command.h"

namespace noteloom {

// Registers the hooks into `table` when the environment asks for them.
void register_test_hooks_if_enabled(CommandTable& table);

}  // namespace noteloom
