// publishing_owner: the signed-in account's id for the linked vault. Screens that act on the
// account's cloud documents (the rich-document journal, printing, attachment copies) read it first
// and hand it back as the actor they expect, so a sign-in or vault that changed meanwhile is refused.
#include <string>

#include "lib/command.h"
#include "sync/session/session_guards.h"

namespace noteloom::sync {
namespace {

CommandReply publishing_owner_command(const CommandCall& call) {
  auto vault_path = call.required<std::string>("vaultPath");
  if (!vault_path) return vault_path.failure();
  auto owner = publishing_owner(*vault_path);
  if (!owner) return fail(owner.error().display_text());
  return Json(*owner);
}

const CommandRegistration kPublishingOwnerCommand{{
    {"publishing_owner", CommandMode::kAsync, publishing_owner_command},
}};

}  // namespace
}  // namespace noteloom::sync
