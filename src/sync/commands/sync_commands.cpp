// sync_now (one pass of the signed-in session's engine) and sync_link_existing (one pass of a
// short-lived engine over a folder the user already has). Both answer with the pass's report.
//
// sync_now ends the sign-in when the pass says the service revoked this device (slot emptied,
// channel stopped, auth.json deleted); sync_link_existing never touches the session. Its engine
// shares the folder's run lock, so its pass waits for a session pass over the same folder.
#include <filesystem>
#include <system_error>

#include "lib/command.h"
#include "lib/reply_text.h"
#include "sync/api/api_client.h"
#include "sync/commands/sync_report_json.h"
#include "sync/credentials/credential_store.h"
#include "sync/engine/engine.h"
#include "sync/session/session_slot.h"
#include "sync/session/sync_session.h"

namespace noteloom::sync {
namespace {

CommandReply report_reply(const SyncReport& report) {
  auto text = sync_report_json(report);
  if (!text) return fail(text.error().display_text());
  return prepared_json(std::move(*text));
}

CommandReply sync_now(const CommandCall&) {
  auto session = get_session();
  if (!session) return fail(session.error().display_text());
  auto report = (*session)->engine()->run_once();
  if (report) return report_reply(*report);
  if (!is_revoked_session(report.error())) return fail(report.error().display_text());
  if (auto cleared = clear_remote_revoked_session(); !cleared) return fail(cleared.error().display_text());
  return fail(SyncError::not_connected().display_text());
}

CommandReply sync_link_existing(const CommandCall& call) {
  auto vault_path = call.required<std::string>("vaultPath");
  if (!vault_path) return vault_path.failure();
  std::error_code ec;
  const std::filesystem::file_status metadata = std::filesystem::status(*vault_path, ec);
  if (ec || !std::filesystem::exists(metadata))
    return fail(SyncError::other("vault does not exist: " + *vault_path).display_text());

  auto stored = keychain::load_connection();
  if (!stored) return fail(stored.error().display_text());
  if (!*stored) return fail(SyncError::not_connected().display_text());
  auto& [token, connection] = **stored;
  auto client = ApiClient::create(connection.api_base_url, token);
  if (!client) return fail(client.error().display_text());
  auto state = SyncState::open(*vault_path);
  if (!state) return fail(state.error().display_text());

  Engine engine(*vault_path, *state, std::move(*client), std::move(connection));
  auto report = engine.run_once();
  if (!report) return fail(report.error().display_text());
  return report_reply(*report);
}

const CommandRegistration kSyncCommands{{
    {"sync_now", CommandMode::kAsync, sync_now},
    {"sync_link_existing", CommandMode::kAsync, sync_link_existing},
}};

}  // namespace
}  // namespace noteloom::sync
