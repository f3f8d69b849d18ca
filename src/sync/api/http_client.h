// HttpClient: the HTTPS transport under the cloud client (libcurl behind this header).
//
// One client holds a fixed configuration (default headers, user agent, total time-out) and one
// connection pool that every request made through it shares. TLS always verifies the server
// against the system trust store; proxies come from the environment (http_proxy, https_proxy,
// no_proxy); gzip bodies are decoded unless a request asks for the exact bytes.
//
// Redirects are followed here, at most kMaxRedirects: 301/302/303 continue as GET without a body,
// 307/308 repeat the request. Once the chain leaves the origin (scheme, host, port) of the request,
// the Authorization, Proxy-Authorization and Cookie headers are no longer sent. A redirect beyond
// the limit, a 3xx without a usable Location, or any 3xx to a request that follows none, is handed
// back as the response.
//
// Failures are SyncError::http with the client's description and the URL as requested, cut before
// its query and fragment (a signed link carries its signature there; a redirect target is never
// shown): "error sending request for url (…)" when no response headers arrived (no connection, TLS
// failure, time-out), "request or response body error for url (…)" once they had, "builder error …"
// for a request that cannot be formed and "error following redirect …" for a Location that cannot
// be followed. Header values never appear in any text.
//
// Threading: a client is immutable after create() and may serve any number of requests at once
// from any threads. Every request blocks its calling thread until it ends; call it from a worker
// of the task runtime or its blocking pool, never from the main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sync/api/sync_error.h"

namespace noteloom::sync {

inline constexpr int kMaxRedirects = 10;

struct HttpHeader {
  std::string name;
  std::string value;
};

struct HttpRequest {
  std::string method = "GET";  // any method token
  std::string url;
  std::vector<HttpHeader> headers;  // sent after the client's default headers
  std::optional<std::string> body;  // sent as given; set Content-Type in `headers`
  // A body sent from the caller's own buffer, which must outlive send(); takes the place of `body`.
  // Large uploads use it so that no copy of the bytes is made.
  std::optional<std::string_view> borrowed_body;
  // False for a request whose target was checked and must not change: a 3xx comes back as it is.
  bool follow_redirects = true;
  // Replaces the client's total time-out for this request (counted over all redirects).
  std::optional<std::chrono::milliseconds> timeout;
  // Sends "Accept-Encoding: identity" and hands the body over exactly as it arrives.
  bool exact_bytes = false;
};

struct HttpResponse {
  std::uint16_t status = 0;
  // Names in lower case; values as sent, without leading blanks and the line end.
  std::vector<HttpHeader> headers;
  std::string body;  // empty when the body was streamed or skipped

  // The first value of the header `lower_name`, or nullptr.
  const std::string* header(std::string_view lower_name) const;
};

// What to do with the body of the final response, decided once its headers are in.
enum class BodyHandling {
  kBuffer,  // read it whole into HttpResponse::body
  kStream,  // hand each chunk to the chunk handler as it arrives
  kSkip,    // do not read it; the request ends here successfully
};

struct HttpClientConfig {
  std::vector<HttpHeader> default_headers;    // sent with every request
  std::string user_agent;                     // empty: no User-Agent header
  std::chrono::milliseconds timeout{30'000};  // total per request, from sending to the body's end
};

class HttpClient {
 public:
  // Receives the status and headers of the final response (body empty). An error ends the request
  // and is returned as is.
  using HeadHandler = std::function<SyncResult<BodyHandling>(const HttpResponse& head)>;
  // Receives body chunks in order when the head handler chose kStream. An error ends the request
  // and is returned as is.
  using ChunkHandler = std::function<Status<SyncError>(std::string_view chunk)>;

  // Fails with an Http "builder error" when the HTTP layer cannot be set up. Makes no request.
  static SyncResult<std::shared_ptr<const HttpClient>> create(HttpClientConfig config);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends `request` and reads the final response whole.
  SyncResult<HttpResponse> send(const HttpRequest& request) const;

  // Sends `request`; `on_head` decides what happens to the final response's body. The result
  // carries the status and headers, and the body only when it was buffered.
  SyncResult<HttpResponse> send(const HttpRequest& request, const HeadHandler& on_head,
                                const ChunkHandler& on_chunk) const;

 private:
  struct Pool;
  HttpClient(HttpClientConfig config, std::unique_ptr<Pool> pool);

  HttpClientConfig config_;
  std::unique_ptr<Pool> pool_;
};

}  // namespace noteloom::sync
