// What every sign-in command (e-mail and password or access key, registration, Sign in with
// Apple) shares: the base URL choice, the device type, and the finish sequence — store the
// device token and connection, optionally link a vault, reply with ConnectedUser.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lib/app_handle.h"
#include "lib/json.h"
#include "sync/api/account_records.h"
#include "sync/api/sync_error.h"

namespace noteloom::sync {

// The cloud service's production API origin, used when a sign-in names none.
inline constexpr std::string_view kDefaultApiBaseUrl = "https://api.noteloom.app";

// The device type the service lists this installation under. The service knows the desktop
// client by this value only, so it stays the same on every desktop platform.
inline constexpr std::string_view kDesktopDeviceType = "macos";

// `requested` when given (unchanged: not trimmed, not checked), else kDefaultApiBaseUrl; with
// NOTELOOM_TEST_HOOKS=1, a non-empty NOTELOOM_TEST_API_BASE_URL stands in for the default.
std::string choose_api_base_url(const std::optional<std::string>& requested);

// ConnectedUser: {id, email, name, username (null when absent), device_id, device_name}, all
// taken from the service's reply.
Json connected_user(const DeviceTokenResponse& reply);

// Stores the reply's token with the connection record {base_url as given, the user's id and
// e-mail, the reply's device id and name}; then, when `vault_path` is not empty, builds a session
// for it and puts it into the slot (a replaced session's channel is stopped); then replies with
// ConnectedUser. Nothing is rolled back: a session that cannot be built leaves the connection
// stored. Blocking; call from a worker. REQUIRES: `app` outlives the session.
SyncResult<Json> finish_sign_in(const std::string& base_url, const DeviceTokenResponse& reply,
                                const std::string& vault_path, AppHandle& app);

}  // namespace noteloom::sync
