#include "sync/api/api_client.h"

namespace noteloom::sync {
namespace {

// Bytes an HTTP header value may not hold (tab is allowed, and so are bytes 128-255).
bool is_header_value_safe(std::string_view value) {
  for (unsigned char c : value) {
    if ((c <= 8) || (c >= 10 && c <= 31) || c == 127) return false;
  }
  return true;
}

}  // namespace

std::string api_user_agent() { return "NoteLoom/" NOTELOOM_VERSION " (macOS)"; }

std::string join_api_url(std::string_view base_url, std::string_view path) {
  while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
  std::string out(base_url);
  out += path;
  return out;
}

SyncResult<ApiClient> ApiClient::create(std::string base_url, std::optional<std::string> token,
                                        ApiTimeouts timeouts) {
  HttpClientConfig config;
  config.user_agent = api_user_agent();
  config.timeout = timeouts.request;
  if (token) {
    std::string authorization = "Bearer " + *token;
    if (!is_header_value_safe(authorization)) return fail(SyncError::auth("stored credential is invalid"));
    config.default_headers.push_back({"Authorization", std::move(authorization)});
  }
  auto http = HttpClient::create(std::move(config));
  if (!http) return http.failure();
  return ApiClient(std::move(base_url), std::move(*http), timeouts);
}

std::string ApiClient::url(std::string_view path) const { return join_api_url(base_url_, path); }

SyncResult<HttpResponse> ApiClient::post_json_without_token(std::string_view base_url, std::string_view path,
                                                            const Json& body) {
  HttpClientConfig config;
  config.user_agent = api_user_agent();
  config.timeout = std::chrono::milliseconds(30'000);
  auto http = HttpClient::create(std::move(config));
  if (!http) return http.failure();

  HttpRequest request;
  request.method = "POST";
  request.url = join_api_url(base_url, path);
  request.headers.push_back({"Content-Type", "application/json"});
  try {
    request.body = body.dump();
  } catch (const Json::exception& e) {
    return fail(SyncError::decode(e.what()));
  }
  return exchange(**http, request);
}

SyncResult<HttpResponse> ApiClient::post_json(std::string_view path, const Json& body) const {
  HttpRequest request;
  request.method = "POST";
  request.url = url(path);
  request.headers.push_back({"Content-Type", "application/json"});
  try {
    request.body = body.dump();
  } catch (const Json::exception& e) {
    return fail(SyncError::decode(e.what()));
  }
  return exchange(*http_, request);
}

SyncResult<HttpResponse> ApiClient::exchange(const HttpClient& http, const HttpRequest& request,
                                             bool not_found_is_empty) {
  std::optional<HttpResponse> failure_head;
  auto response = http.send(
      request,
      [&](const HttpResponse& head) -> SyncResult<BodyHandling> {
        if (not_found_is_empty && head.status == 404) return BodyHandling::kSkip;
        if (head.status < 200 || head.status > 299) failure_head = head;
        return BodyHandling::kBuffer;
      },
      nullptr);
  if (!response && failure_head) return std::move(*failure_head);
  return response;
}

SyncError ApiClient::error_for(const HttpResponse& response) {
  auto body = read_record<ApiError>(response.body);
  if (!body) {
    if (response.status == 409) return SyncError::conflict("", std::nullopt, std::nullopt);
    return SyncError::api(response.status, "", "unknown error");
  }
  if (response.status == 409 || body->code == "CONFLICT") {
    return SyncError::conflict("", std::move(body->expected_hash), std::move(body->current_hash));
  }
  return SyncError::api(response.status, body->code.value_or(""), std::move(body->error));
}

}  // namespace noteloom::sync
