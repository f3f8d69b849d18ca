// The vault reads of the cloud client: the change feed, its acknowledgement, and one page or one
// file of the account's cloud copy.
#include "sync/api/api_client.h"
#include "sync/api/url_encoding.h"

namespace noteloom::sync {

// A missing exclude_device leaves the parameter out altogether, which is how the first download
// reads the feed. Failure can come from the exchange or from reading the response, and either one
// goes back to the caller in place of events.
SyncResult<ChangesResponse> ApiClient::pull_changes(std::int64_t since, std::uint64_t limit,
                                                    const std::optional<std::string>& exclude_device) const {
  std::string path = "/vault/changes?since=" + std::to_string(since) + "&limit=" + std::to_string(limit);
  if (exclude_device) path += "&exclude_device=" + *exclude_device;
  HttpRequest request;
  request.url = url(path);
  auto response = exchange(*http_, request);
  if (!response) return response.failure();
  return handle<ChangesResponse>(*response);
}

SyncResult<Unit> ApiClient::ack_cursor(std::int64_t seq) const {
  auto response = post_json("/vault/changes/ack", Json{{"seq", seq}});
  if (!response) return response.failure();
  // The reply is read just to learn whether the acknowledgement succeeded; its content is dropped.
  auto reply = handle<Json>(*response);
  if (!reply) return reply.failure();
  return Unit{};
}

// Has three outcomes: a failure, an empty optional for a 404, or the page. The first download
// relies on the difference: it reports a failure as an error but counts an empty result as
// handled.
SyncResult<std::optional<PageResponse>> ApiClient::read_page(std::string_view path) const {
  if (has_dot_segment(path)) return fail(SyncError::invalid_path(std::string(path)));
  HttpRequest request;
  request.url = url("/vault/page/" + encode_vault_path(path) + "?include_document=1");
  // A 404 means the service has no such page; its body is not read.
  auto response = exchange(*http_, request, /*not_found_is_empty=*/true);
  if (!response) return response.failure();
  // Must come before handle, which would otherwise be given the 404 response to read as a page.
  if (response->status == 404) return std::optional<PageResponse>();
  auto page = handle<PageResponse>(*response);
  if (!page) return page.failure();
  return std::optional<PageResponse>(std::move(*page));
}

// The path arrives already encoded and is placed in the URL unchanged; encoding it again would
// turn "%20" into "%2520".
SyncResult<std::optional<FileResponse>> ApiClient::read_file(std::string_view encoded_path) const {
  if (has_dot_segment(encoded_path)) return fail(SyncError::invalid_path(std::string(encoded_path)));
  HttpRequest request;
  request.url = url("/vault/file/" + std::string(encoded_path));
  auto response = exchange(*http_, request, /*not_found_is_empty=*/true);
  if (!response) return response.failure();
  if (response->status == 404) return std::optional<FileResponse>();
  auto file = handle<FileResponse>(*response);
  if (!file) return file.failure();
  return std::optional<FileResponse>(std::move(*file));
}

}  // namespace noteloom::sync
