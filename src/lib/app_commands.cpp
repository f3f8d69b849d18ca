// The app shell's own command.
#include "lib/command.h"

namespace noteloom {
namespace {

const CommandRegistration kAppCommands{{
    // Ends the application with status 0. The caller has saved pending drafts first; this command
    // looks at nothing else.
    {"quit_after_drafts", CommandMode::kSync,
     [](const CommandCall& call) -> CommandReply {
       call.app().request_exit(0);
       return null_reply();
     }},
}};

}  // namespace
}  // namespace noteloom
