/*
 * Picks the API base URL and turns the service's token reply into a stored sign-in. The connection
 * is written first, then a session is built for the vault and installed, and the user record is
 * built from the reply alone.
 */
#include "sync/commands/sign_in_finish.h"

#include <cstdlib>

#include "sync/credentials/credential_store.h"
#include "sync/session/session_slot.h"
#include "sync/session/sync_session.h"

namespace noteloom::sync {

std::string choose_api_base_url(const std::optional<std::string>& requested) {
  // A present but empty string counts as given: "" returns "", not the default.
  if (requested) return *requested;
  // End-to-end tests sign in against a local fake service; honoured only with the test hooks on.
  const char* hooks = std::getenv("NOTELOOM_TEST_HOOKS");
  const char* test_base = std::getenv("NOTELOOM_TEST_API_BASE_URL");
  // Null is ruled out before either value is read; only exactly "1" matches, so "true" leaves the
  // default in force.
  if (hooks != nullptr && std::string_view(hooks) == "1" && test_base != nullptr && *test_base != '\0') {
    return test_base;
  }
  return std::string(kDefaultApiBaseUrl);
}

Json connected_user(const DeviceTokenResponse& reply) {
  return Json{{"id", reply.user.id},
              {"email", reply.user.email},
              {"name", reply.user.name},
              {"username", reply.user.username ? Json(*reply.user.username) : Json(nullptr)},
              {"device_id", reply.device_id},
              {"device_name", reply.device_name}};
}

SyncResult<Json> finish_sign_in(const std::string& base_url, const DeviceTokenResponse& reply,
                                const std::string& vault_path, AppHandle& app) {
  const keychain::ConnectionMetadata connection{base_url, reply.user.id, reply.user.email, reply.device_id,
                                                reply.device_name};
  // build_session receives neither token nor base URL, so the connection is stored before it runs.
  if (auto stored = keychain::store_connection(reply.token, connection); !stored) return stored.failure();
  // With an empty path the slot keeps whatever it held.
  if (!vault_path.empty()) {
    auto session = build_session(vault_path, app);
    if (!session) return session.failure();
    install_session(std::move(*session));
  }
  return connected_user(reply);
}

}  // namespace noteloom::sync
