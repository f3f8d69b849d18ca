// The folder-move requests of the cloud client: whether the service takes folder moves at all, and
// one folder move sent under the request id that makes a repeated send harmless.
#include "sync/api/api_client.h"

namespace noteloom::sync {

SyncResult<bool> ApiClient::folder_agents_enabled() const {
  HttpRequest request;
  request.url = url("/vault/folder-agents");
  auto response = exchange(*http_, request);
  if (!response) return response.failure();
  // A service without folder moves answers 503; the caller then syncs the files one by one.
  if (response->status == 503) return false;
  auto reply = handle<Json>(*response);
  if (!reply) return reply.failure();
  return true;
}

SyncResult<FolderMoveResponse> ApiClient::move_folder(std::string_view from, std::string_view to,
                                                      std::string_view request_id) const {
  const Json body{{"from", from}, {"to", to}, {"request_id", request_id}};
  auto response = post_json("/vault/move", body);
  if (!response) return response.failure();
  return handle<FolderMoveResponse>(*response);
}

}  // namespace noteloom::sync
