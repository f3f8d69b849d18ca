#include "sync/api/account_records.h"

#include "sync/api/strict_json.h"

namespace noteloom::sync {

Result<UserProfile> UserProfile::from_json(const Json& value) {
  WireObject in(value, "UserProfile");
  UserProfile out;
  out.id = in.text("id");
  out.email = in.text("email");
  out.name = in.optional_text("name").value_or("");
  out.username = in.optional_text("username");
  out.capture_email = in.optional_text("capture_email");
  if (!in.ok()) return fail(in.error());
  return out;
}

Result<DeviceTokenResponse> DeviceTokenResponse::from_json(const Json& value) {
  WireObject in(value, "DeviceTokenResponse");
  DeviceTokenResponse out;
  out.token = in.text("token");
  out.device_id = in.text("device_id");
  out.device_name = in.text("device_name");
  out.device_type = in.text("device_type");
  out.created_at = in.text("created_at");
  out.user = in.record<UserProfile>("user");
  if (!in.ok()) return fail(in.error());
  return out;
}

Result<SessionResponse> SessionResponse::from_json(const Json& value) {
  WireObject in(value, "SessionResponse");
  SessionResponse out;
  out.user = in.record<UserProfile>("user");
  if (!in.ok()) return fail(in.error());
  return out;
}

Result<VaultWipeResponse> VaultWipeResponse::from_json(const Json& value) {
  WireObject in(value, "VaultWipeResponse");
  VaultWipeResponse out;
  out.success = in.boolean("success");
  out.page_count = in.int64("pageCount");
  out.attachments_deleted = in.int64("attachmentsDeleted");
  out.vectors_deleted = in.int64("vectorsDeleted");
  if (!in.ok()) return fail(in.error());
  return out;
}

OrderedJson VaultWipeResponse::to_json() const {
  OrderedJson out = OrderedJson::object();
  out["success"] = success;
  out["pageCount"] = page_count;
  out["attachmentsDeleted"] = attachments_deleted;
  out["vectorsDeleted"] = vectors_deleted;
  return out;
}

}  // namespace noteloom::sync
