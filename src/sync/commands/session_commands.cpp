// Where the device stands with the cloud service: sync_is_connected (is a sign-in stored?),
// sync_status (the stored account and device, and the linked vault's cursor) and sync_resume
// (build the session for the vault being opened, check the sign-in, put the session in the slot).
//
// sync_status and sync_resume probe the service with whoami. A failure that says the device was
// revoked ends the sign-in on the spot (slot emptied, channel stopped, auth.json deleted; the
// install identity and the last-vault record stay); every other probe failure is dropped.
#include "lib/command.h"
#include "sync/api/api_client.h"
#include "sync/api/sync_reply.h"
#include "sync/credentials/credential_store.h"
#include "sync/session/session_slot.h"
#include "sync/session/sync_session.h"

namespace noteloom::sync {
namespace {

Json status_reply(const keychain::ConnectionMetadata* connection, std::int64_t cursor) {
  auto text_or_null = [&](const std::string keychain::ConnectionMetadata::*member) {
    return connection != nullptr ? Json(connection->*member) : Json(nullptr);
  };
  return Json{{"connected", connection != nullptr},
              {"email", text_or_null(&keychain::ConnectionMetadata::email)},
              {"device_id", text_or_null(&keychain::ConnectionMetadata::device_id)},
              {"device_name", text_or_null(&keychain::ConnectionMetadata::device_name)},
              {"cursor", cursor},
              {"last_report", nullptr}};
}

// The change-feed cursor of the slot's session; 0 with an empty slot or an unreadable cursor.
std::int64_t slot_cursor() {
  auto session = session_slot().current();
  if (!session) return 0;
  auto cursor = session->engine()->state()->get_cursor();
  return cursor ? *cursor : 0;
}

CommandReply sync_is_connected(const CommandCall&) {
  auto stored = keychain::load_connection();
  if (!stored) return fail(stored.error().display_text());
  return Json(stored->has_value());
}

CommandReply sync_status(const CommandCall&) {
  auto stored = keychain::load_connection();
  if (!stored) return fail(stored.error().display_text());
  if (*stored) {
    const auto& [token, connection] = **stored;
    auto client = ApiClient::create(connection.api_base_url, token);
    if (!client) return fail(client.error().display_text());
    auto probe = client->whoami();
    if (!probe && is_revoked_session(probe.error())) {
      if (auto cleared = clear_remote_revoked_session(); !cleared)
        return fail(cleared.error().display_text());
      return status_reply(nullptr, 0);
    }
  }
  // The reply reports the cursor of whichever session the slot holds when it is read.
  const std::int64_t cursor = slot_cursor();
  return status_reply(*stored ? &(*stored)->second : nullptr, cursor);
}

CommandReply sync_resume(const CommandCall& call) {
  auto vault_path = call.required<std::string>("vaultPath");
  if (!vault_path) return vault_path.failure();

  auto stored = keychain::load_connection();
  if (!stored) return fail(stored.error().display_text());
  if (!*stored) return Json(false);

  auto session = build_session(*vault_path, call.app());
  if (!session) return fail(session.error().display_text());
  auto probe = (*session)->engine()->client().whoami();
  if (!probe && is_revoked_session(probe.error())) {
    auto cleared = clear_remote_revoked_session();
    // The new session never enters the slot: its channel stops here.
    (*session)->live().stop();
    if (!cleared) return fail(cleared.error().display_text());
    return Json(false);
  }
  install_session(std::move(*session));
  return Json(true);
}

const CommandRegistration kSessionCommands{{
    {"sync_is_connected", CommandMode::kAsync, sync_is_connected},
    {"sync_status", CommandMode::kAsync, sync_status},
    {"sync_resume", CommandMode::kAsync, sync_resume},
}};

}  // namespace
}  // namespace noteloom::sync
