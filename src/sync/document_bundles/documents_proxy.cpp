#include "sync/document_bundles/documents_proxy.h"

#include <string_view>

#include "lib/base64.h"
#include "sync/api/api_client.h"
#include "sync/credentials/credential_store.h"
#include "sync/document_bundles/command_frame.h"
#include "sync/document_routes/document_routes.h"
#include "sync/session/session_guards.h"

namespace noteloom::sync::document_bundles {
namespace {

// True when `path` is "/", one document id and then exactly `rest`.
bool is_document_route(std::string_view path, std::string_view rest) {
  if (path.size() != 1 + 36 + rest.size() || path.front() != '/') return false;
  return document_routes::valid_export_id(path.substr(1, 36)) && path.substr(37) == rest;
}

// The requests the journal alone may send: what they change must go through its durable records.
Status<SyncError> refuse_journal_routes(std::string_view method, std::string_view path) {
  if (method == "PUT" && is_document_route(path, "")) {
    return fail(SyncError::other("Native document saves must use the durable bundle journal."));
  }
  if (method == "POST" && (is_document_route(path, "/copy") || is_document_route(path, "/move"))) {
    return fail(SyncError::other("Native document file operations must use the durable bundle journal."));
  }
  return Unit{};
}

}  // namespace

SyncResult<Json> documents_request(const std::string& vault_path, const std::string& expected_owner,
                                   const std::string& method, const std::string& path, const Json& body) {
  if (auto allowed = refuse_journal_routes(method, path); !allowed) return allowed.failure();
  auto owner = publishing_owner(vault_path);
  if (!owner) return owner.failure();
  auto stored = keychain::load_connection();
  if (!stored) return stored.failure();
  if (!*stored) return fail(SyncError::not_connected());
  auto& [token, connection] = **stored;
  if (*owner != expected_owner || connection.user_id != expected_owner) {
    return fail(SyncError::auth("The signed-in account changed. Reopen Page actions."));
  }
  auto client = ApiClient::create(connection.api_base_url, token);
  if (!client) return client.failure();
  return client->documents_request(method, path, body);
}

SyncResult<Json> document_asset(const std::string& vault_path, const std::string& expected_actor,
                                const std::string& document_id, const std::string& revision_id,
                                const std::string& hash) {
  auto frame = BundleCommandFrame::open(vault_path, expected_actor);
  if (!frame) return frame.failure();
  auto asset = frame->engine().client().document_asset(document_id, revision_id, hash);
  if (!asset) return asset.failure();
  if (auto same = frame->recheck(); !same) return same.failure();
  return Json{{"content_base64", base64_encode({asset->bytes.data(), asset->bytes.size()})},
              {"mime_type", std::move(asset->mime_type)}};
}

}  // namespace noteloom::sync::document_bundles
