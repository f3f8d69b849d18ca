// The cloud client's account actions: registration, device revoke, re-authentication, vault wipe,
// account deletion, usage and sign-in capabilities. Each reply goes through handle().
//
// Request bodies are built as Json (members sorted by key) and dumped strictly: text that is not
// UTF-8 is refused with a Decode error whose text names a byte position, never the content, so
// that a secret in the body cannot reach an error text.
#include "sync/api/api_client.h"

namespace noteloom::sync {
namespace {

SyncResult<std::string> dump_body(const Json& body) {
  try {
    return body.dump();
  } catch (const Json::exception& e) {
    return fail(SyncError::decode(e.what()));
  }
}

}  // namespace

SyncResult<Json> ApiClient::register_account(std::string_view base_url, const Json& body) {
  auto response = post_json_without_token(base_url, "/auth/register", body);
  if (!response) return response.failure();
  return handle<Json>(*response);
}

SyncResult<Json> ApiClient::revoke_self(std::string_view device_id) const {
  HttpRequest request;
  request.method = "DELETE";
  request.url = url("/auth/device-tokens/" + std::string(device_id));
  auto response = exchange(*http_, request);
  if (!response) return response.failure();
  return handle<Json>(*response);
}

SyncResult<Json> ApiClient::reauthenticate(std::string_view action, std::string_view method,
                                           std::string_view secret) const {
  HttpRequest request;
  request.method = "POST";
  request.url = url("/auth/reauth");
  request.headers.push_back({"Content-Type", "application/json"});
  auto text = dump_body(Json{{"action", action}, {"method", method}, {"secret", secret}});
  if (!text) return text.failure();
  request.body = std::move(*text);
  auto response = exchange(*http_, request);
  // The body holding the secret goes no further than this call.
  request.body.reset();
  if (!response) return response.failure();
  return handle<Json>(*response);
}

SyncResult<VaultWipeResponse> ApiClient::wipe_vault(std::string_view reauth_token) const {
  HttpRequest request;
  request.method = "POST";
  request.url = url("/auth/vault/wipe");
  request.headers.push_back({"Content-Type", "application/json"});
  auto text = dump_body(Json{{"confirmation", "DELETE VAULT"}, {"reauth_token", reauth_token}});
  if (!text) return text.failure();
  request.body = std::move(*text);
  auto response = exchange(*http_, request);
  if (!response) return response.failure();
  return handle<VaultWipeResponse>(*response);
}

SyncResult<Json> ApiClient::delete_account(std::string_view reauth_token) const {
  HttpRequest request;
  request.method = "DELETE";
  request.url = url("/auth/account");
  request.headers.push_back({"Content-Type", "application/json"});
  auto text = dump_body(Json{{"confirmation", "DELETE"}, {"reauth_token", reauth_token}});
  if (!text) return text.failure();
  request.body = std::move(*text);
  auto response = exchange(*http_, request);
  if (!response) return response.failure();
  return handle<Json>(*response);
}

SyncResult<Json> ApiClient::account_usage(std::string_view user_id) const {
  HttpRequest request;
  request.url = url("/account/usage");
  request.headers.push_back({"X-NoteLoom-Account", std::string(user_id)});
  auto response = exchange(*http_, request);
  if (!response) return response.failure();
  return handle<Json>(*response);
}

SyncResult<Json> ApiClient::auth_capabilities() const {
  HttpRequest request;
  request.url = url("/auth/capabilities");
  auto response = exchange(*http_, request);
  if (!response) return response.failure();
  return handle<Json>(*response);
}

}  // namespace noteloom::sync
