// The account requests of the cloud client: minting a device token (sign-in with an e-mail address
// and a password or access key) and reading the profile of the token's account.
#include "sync/api/api_client.h"

namespace noteloom::sync {

SyncResult<DeviceTokenResponse> ApiClient::mint_device_token(
    std::string_view base_url, std::string_view email, std::string_view password,
    std::string_view device_name, std::string_view device_type, std::string_view device_id) {
  // Json keeps members sorted by key, which is the order the service receives them in.
  const Json body = {{"email", email},
                     {"password", password},
                     {"device_name", device_name},
                     {"device_type", device_type},
                     {"device_id", device_id}};
  auto response = post_json_without_token(base_url, "/auth/device-tokens", body);
  if (!response) return response.failure();
  if (response->status >= 200 && response->status <= 299) {
    auto record = read_record<DeviceTokenResponse>(response->body);
    if (!record) return fail(SyncError::http("error decoding response body"));
    return std::move(*record);
  }
  // This request maps refusals its own way: 401 is a refused sign-in, and there is no conflict.
  auto error = read_record<ApiError>(response->body);
  if (response->status == 401)
    return fail(SyncError::auth(error ? std::move(error->error) : std::string("unknown")));
  if (!error) return fail(SyncError::api(response->status, "", "unknown"));
  return fail(SyncError::api(response->status, error->code.value_or(""), std::move(error->error)));
}

SyncResult<UserProfile> ApiClient::whoami() const {
  HttpRequest request;
  request.url = url("/auth/session");
  auto response = exchange(*http_, request);
  if (!response) return response.failure();
  auto session = handle<SessionResponse>(*response);
  if (!session) return session.failure();
  return std::move(session->user);
}

}  // namespace noteloom::sync
