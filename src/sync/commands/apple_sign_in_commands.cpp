// The Sign in with Apple commands: sync_apple_sign_in, and sync_apple_sign_in_cancel for the person who
// gives up waiting on the browser.
#include "lib/command.h"
#include "sync/api/sync_reply.h"
#include "sync/commands/apple_sign_in.h"
#include "sync/commands/sign_in_finish.h"

namespace noteloom::sync {
namespace {

CommandReply sync_apple_sign_in(const CommandCall& call) {
  auto vault_path = call.required<std::string>("vaultPath");
  if (!vault_path) return vault_path.failure();
  auto requested = call.optional<std::string>("apiBaseUrl");
  if (!requested) return requested.failure();
  return to_reply(apple_sign_in(choose_api_base_url(*requested), *vault_path, call.app()));
}

// Ends the waiting sign-in; the sign-in call itself then fails with "Sign in with Apple was cancelled".
CommandReply sync_apple_sign_in_cancel(const CommandCall&) {
  return Json{{"cancelled", cancel_apple_sign_in()}};
}

const CommandRegistration kAppleSignInCommands{{
    {"sync_apple_sign_in", CommandMode::kAsync, sync_apple_sign_in},
    {"sync_apple_sign_in_cancel", CommandMode::kSync, sync_apple_sign_in_cancel},
}};

}  // namespace
}  // namespace noteloom::sync
