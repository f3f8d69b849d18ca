// The documents and archives proxies: the web UI's method, path and JSON body, forwarded under a
// fixed prefix once the route's allow-list, the body's size and the method pass. Every check runs
// before anything is sent, so a refused call never reaches the network.
//
// Json keeps object members in byte order of their keys, so dumping it compact writes a body whose
// members are sorted at every depth, whatever order the web UI sent them in.
#include "sync/api/api_client.h"
#include "sync/api/http_method_token.h"
#include "sync/document_routes/document_routes.h"

namespace noteloom::sync {
namespace {

// What sets one proxy apart from the other.
struct ProxyRules {
  bool (*allowed)(std::string_view method, std::string_view path);
  std::string_view prefix;
  std::size_t body_limit;
  std::string_view refusal;
  std::string_view bad_method;
};

constexpr ProxyRules kDocuments{document_routes::valid_document_request, "/documents", 2'097'152,
                                "invalid document request", "invalid method"};
constexpr ProxyRules kArchives{document_routes::valid_archive_request, "/vault/archives", 8'192,
                               "Invalid archive request", "Invalid archive method"};

// The request a proxy sends to the API at `base_url` for `method`, `path` and `body`, or the refusal.
SyncResult<HttpRequest> proxy_request(const ProxyRules& rules, std::string_view base_url,
                                      std::string_view method, std::string_view path, const Json& body) {
  if (!rules.allowed(method, path)) return fail(SyncError::auth(std::string(rules.refusal)));
  std::string text;
  try {
    text = body.dump(-1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::strict);
  } catch (const Json::exception& e) {
    // The writer's message names a byte's position and value, never the body's text.
    return fail(SyncError::decode(e.what()));
  }
  if (text.size() > rules.body_limit) return fail(SyncError::auth(std::string(rules.refusal)));
  // The allow-lists name standard methods only; the token check keeps the request line well formed
  // whatever they admit.
  if (!is_http_method_token(method)) return fail(SyncError::auth(std::string(rules.bad_method)));

  HttpRequest request;
  request.method = std::string(method);
  request.url = join_api_url(base_url, std::string(rules.prefix) + std::string(path));
  if (!body.is_null()) {
    request.headers.push_back({"Content-Type", "application/json"});
    request.body = std::move(text);
  }
  return request;
}

}  // namespace

SyncResult<Json> ApiClient::documents_request(std::string_view method, std::string_view path,
                                              const Json& body) const {
  auto request = proxy_request(kDocuments, base_url_, method, path, body);
  if (!request) return request.failure();
  auto response = exchange(*http_, *request);
  if (!response) return response.failure();
  return handle<Json>(*response);
}

SyncResult<Json> ApiClient::archives_request(std::string_view method, std::string_view path,
                                             const Json& body) const {
  auto request = proxy_request(kArchives, base_url_, method, path, body);
  if (!request) return request.failure();
  auto response = exchange(*http_, *request);
  if (!response) return response.failure();
  return handle<Json>(*response);
}

}  // namespace noteloom::sync
