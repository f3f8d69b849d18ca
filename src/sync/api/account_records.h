// The cloud service's account replies: the issued device token with its account profile, the
// session check, and the vault wipe (which is also handed on to the web UI).
//
// Records are read strictly from success bodies (see strict_json.h); keys are matched exactly and
// unknown keys are skipped. Field order below is the declared member order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "lib/json.h"
#include "lib/result.h"

namespace noteloom::sync {

struct UserProfile {
  std::string id;
  std::string email;
  std::string name;  // a missing member or null reads as the empty text
  std::optional<std::string> username;
  std::optional<std::string> capture_email;  // read only; no reply to the web UI carries it

  static Result<UserProfile> from_json(const Json& value);
  bool operator==(const UserProfile&) const = default;
};

// Reply of the device-token request and of the Sign in with Apple exchange.
struct DeviceTokenResponse {
  std::string token;  // the device token: a secret, never logged or shown
  std::string device_id;
  std::string device_name;
  std::string device_type;
  std::string created_at;  // as the service writes it; not interpreted
  UserProfile user;

  static Result<DeviceTokenResponse> from_json(const Json& value);
};

// Reply of the session check (whoami); only its profile is handed on.
struct SessionResponse {
  UserProfile user;

  static Result<SessionResponse> from_json(const Json& value);
};

// Reply of the vault wipe. Its keys are camelCase on the wire and in the IPC reply.
struct VaultWipeResponse {
  bool success = false;
  std::int64_t page_count = 0;
  std::int64_t attachments_deleted = 0;
  std::int64_t vectors_deleted = 0;

  static Result<VaultWipeResponse> from_json(const Json& value);
  // The IPC reply: {"success":…,"pageCount":…,"attachmentsDeleted":…,"vectorsDeleted":…} in this order.
  OrderedJson to_json() const;
  bool operator==(const VaultWipeResponse&) const = default;
};

}  // namespace noteloom::sync
