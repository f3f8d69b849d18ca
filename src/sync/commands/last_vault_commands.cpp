// The last-vault commands: synchronous, answered on the main thread at once.
#include "lib/command.h"
#include "sync/credentials/last_vault.h"

namespace noteloom::sync {
namespace {

const CommandRegistration kLastVaultCommands{{
    // The remembered vault path as a string, or null when none is remembered or it is gone.
    {"read_last_vault_path", CommandMode::kSync,
     [](const CommandCall&) -> CommandReply {
       auto path = read_last_vault_path();
       if (!path) return fail(path.error().display_text());
       return *path ? Json(**path) : Json(nullptr);
     }},
    // Remembers `vaultPath` exactly as given.
    {"write_last_vault_path", CommandMode::kSync,
     [](const CommandCall& call) -> CommandReply {
       auto vault = call.required<std::string>("vaultPath");
       if (!vault) return vault.failure();
       if (auto written = write_last_vault_path(*vault); !written)
         return fail(written.error().display_text());
       return null_reply();
     }},
    {"clear_last_vault_path", CommandMode::kSync,
     [](const CommandCall&) -> CommandReply {
       if (auto cleared = clear_last_vault_path(); !cleared) return fail(cleared.error().display_text());
       return null_reply();
     }},
}};

}  // namespace
}  // namespace noteloom::sync
