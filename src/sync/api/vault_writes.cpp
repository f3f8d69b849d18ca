// The vault writes of the cloud client: a page written with its text, and a page or file deleted.
// Both name the hash the caller last saw (the base hash); the service refuses the change as a
// conflict when that is no longer its current hash, and the conflict then carries the path, which
// the service's reply does not.
#include "sync/api/api_client.h"
#include "sync/api/url_encoding.h"

namespace noteloom::sync {
namespace {

// The cloud keeps pages and attachments under separate routes; a page is a ".md" path outside
// "_assets/".
bool is_page_path(std::string_view path) { return !path.starts_with("_assets/") && path.ends_with(".md"); }

SyncError with_path(SyncError error, std::string_view path) {
  if (error.kind() == SyncErrorKind::kConflict) error.set_path(std::string(path));
  return error;
}

}  // namespace

SyncResult<Unit> ApiClient::delete_file(std::string_view path,
                                        const std::optional<std::string>& base_hash) const {
  if (has_dot_segment(path)) return fail(SyncError::invalid_path(std::string(path)));
  std::string target = (is_page_path(path) ? "/vault/page/" : "/vault/file/") + encode_vault_path(path);
  HttpRequest request;
  request.method = "DELETE";
  request.url = url(target);
  if (base_hash) request.url = append_query(request.url, {{"base_hash", *base_hash}});
  auto response = exchange(*http_, request);
  if (!response) return response.failure();
  auto reply = handle<Json>(*response);
  if (!reply) return fail(with_path(std::move(reply).error(), path));
  return Unit{};
}

SyncResult<WriteResponse> ApiClient::write_page(std::string_view path, std::string_view text,
                                                const std::optional<std::string>& message,
                                                const std::optional<std::string>& base_hash) const {
  const Json body{{"path", path},
                  {"content", text},
                  {"message", message ? *message : std::string(kDefaultWriteMessage)},
                  {"base_hash", base_hash ? Json(*base_hash) : Json(nullptr)}};
  auto response = post_json("/vault/page", body);
  if (!response) return response.failure();
  auto written = handle<WriteResponse>(*response);
  if (!written) return fail(with_path(std::move(written).error(), path));
  return std::move(*written);
}

}  // namespace noteloom::sync
