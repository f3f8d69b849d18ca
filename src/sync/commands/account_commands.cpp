// The account commands that end or destroy what sign-in created, and the two read-only account
// queries: sync_disconnect, account_reauthenticate, vault_wipe, account_delete, account_usage and
// account_auth_capabilities.
//
// The re-authentication secret exists only inside account_reauthenticate's request; the token the
// service issues for it goes back to the caller only and is not kept. Destructive requests carry
// the typed confirmation the service expects ("DELETE VAULT", "DELETE").
//
// The slot's lock is held only while a session is taken out or put back, never across a request
// or while a live channel starts or stops.
#include <utility>

#include "lib/command.h"
#include "sync/api/api_client.h"
#include "sync/api/sync_reply.h"
#include "sync/credentials/credential_store.h"
#include "sync/credentials/last_vault.h"
#include "sync/session/applied_notice.h"
#include "sync/session/session_slot.h"

namespace noteloom::sync {
namespace {

struct SignedInClient {
  std::string token;
  keychain::ConnectionMetadata connection;
  ApiClient client;
};

// The stored connection and a client built from it; NotConnected when nothing is stored.
SyncResult<SignedInClient> signed_in_client() {
  auto stored = keychain::load_connection();
  if (!stored) return stored.failure();
  if (!*stored) return fail(SyncError::not_connected());
  auto& [token, connection] = **stored;
  auto client = ApiClient::create(connection.api_base_url, token);
  if (!client) return client.failure();
  return SignedInClient{std::move(token), std::move(connection), std::move(*client)};
}

// Deletes auth.json, then the last-vault record; the first failure is the result.
Status<SyncError> forget_sign_in() {
  if (auto cleared = keychain::clear_all(); !cleared) return cleared;
  return clear_last_vault_path();
}

CommandReply sync_disconnect(const CommandCall& call) {
  auto revoke_remote = call.required<bool>("revokeRemote");
  if (!revoke_remote) return revoke_remote.failure();

  auto taken = take_session_and_stop();
  if (*revoke_remote && taken) {
    const Engine& engine = *taken->engine();
    // Best effort: the device signs out whatever the service answers.
    (void)engine.client().revoke_self(engine.connection().device_id);
  }
  if (auto forgotten = forget_sign_in(); !forgotten) return fail(forgotten.error().display_text());
  return null_reply();
}

bool allowed_verification(const std::string& action, const std::string& method) {
  return (action == "wipe_vault" || action == "delete_account") &&
         (method == "access_key" || method == "password");
}

CommandReply account_reauthenticate(const CommandCall& call) {
  auto action = call.required<std::string>("action");
  if (!action) return action.failure();
  auto method = call.required<std::string>("method");
  if (!method) return method.failure();
  auto secret = call.required<std::string>("secret");
  if (!secret) return secret.failure();

  if (!allowed_verification(*action, *method)) {
    return fail(SyncError::auth("unsupported account verification method or action").display_text());
  }
  auto signed_in = signed_in_client();
  if (!signed_in) return fail(signed_in.error().display_text());
  auto reply = signed_in->client.reauthenticate(*action, *method, *secret);
  if (!reply) return fail(reply.error().display_text());
  const auto proof = reply->is_object() ? reply->find("reauth_token") : reply->end();
  if (proof == reply->end() || !proof->is_string() || proof->get_ref<const std::string&>().empty()) {
    return fail(SyncError::auth("verification did not return a proof").display_text());
  }
  return *proof;
}

CommandReply vault_wipe(const CommandCall& call) {
  auto reauth_token = call.required<std::string>("reauthToken");
  if (!reauth_token) return reauth_token.failure();
  auto signed_in = signed_in_client();
  if (!signed_in) return fail(signed_in.error().display_text());
  auto wiped = signed_in->client.wipe_vault(*reauth_token);
  if (!wiped) return fail(wiped.error().display_text());
  return Json(wiped->to_json());
}

CommandReply account_delete(const CommandCall& call) {
  auto reauth_token = call.required<std::string>("reauthToken");
  if (!reauth_token) return reauth_token.failure();
  auto signed_in = signed_in_client();
  if (!signed_in) return fail(signed_in.error().display_text());

  // The slot stays empty while the service decides.
  auto taken = take_session_and_stop();
  auto deleted = signed_in->client.delete_account(*reauth_token);
  if (deleted) {
    if (auto forgotten = forget_sign_in(); !forgotten) return fail(forgotten.error().display_text());
    return null_reply();
  }
  if (taken) {
    taken->live().start(signed_in->connection, signed_in->token, taken->engine(),
                        make_applied_notice(call.app()));
    // A session stored by another command meanwhile gives way to the one taken out.
    install_session(std::move(taken));
  }
  return fail(deleted.error().display_text());
}

CommandReply account_usage(const CommandCall&) {
  auto signed_in = signed_in_client();
  if (!signed_in) return fail(signed_in.error().display_text());
  return to_reply(signed_in->client.account_usage(signed_in->connection.user_id));
}

CommandReply account_auth_capabilities(const CommandCall&) {
  auto signed_in = signed_in_client();
  if (!signed_in) return fail(signed_in.error().display_text());
  return to_reply(signed_in->client.auth_capabilities());
}

const CommandRegistration kAccountCommands{{
    {"sync_disconnect", CommandMode::kAsync, sync_disconnect},
    {"account_reauthenticate", CommandMode::kAsync, account_reauthenticate},
    {"vault_wipe", CommandMode::kAsync, vault_wipe},
    {"account_delete", CommandMode::kAsync, account_delete},
    {"account_usage", CommandMode::kAsync, account_usage},
    {"account_auth_capabilities", CommandMode::kAsync, account_auth_capabilities},
}};

}  // namespace
}  // namespace noteloom::sync
