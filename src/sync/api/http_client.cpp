// The libcurl side of HttpClient. Method: each request borrows an easy handle from the client's
// pool of idle handles (each keeps its own live connections, since libcurl does not support one
// connection cache used by concurrent threads) and re-arms it for each hop of a redirect chain; we
// follow redirects ourselves so that the credential headers and the redirect limit are under our
// control. DNS results and TLS sessions are shared by all handles through a locked curl share.
#include "sync/api/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <vector>

#include "lib/lock_order_mark.h"

namespace noteloom::sync {
namespace {

// curl_global_init must run once before any other curl call and is not safe to race with
// itself; a function-local static gives both.
bool curl_ready() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return out;
}

bool iequals(std::string_view a, std::string_view b) { return a.size() == b.size() && lower(a) == lower(b); }

// Headers that carry credentials: never sent to an origin other than the request's own.
bool is_credential_header(std::string_view name) {
  return iequals(name, "authorization") || iequals(name, "proxy-authorization") || iequals(name, "cookie");
}

// A header line must not be able to end early or smuggle another header.
bool is_sendable(const HttpHeader& header) {
  if (header.name.empty()) return false;
  for (unsigned char c : header.name) {
    if (c <= 32 || c == ':' || c >= 127) return false;
  }
  for (unsigned char c : header.value) {
    if (c == '\r' || c == '\n' || c == '\0') return false;
  }
  return true;
}

bool is_followed_redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// scheme://host:port of `url`, lower case, with the scheme's default port filled in; empty when
// the URL does not parse (an unknown origin matches nothing).
std::string origin_of(const std::string& url) {
  CURLU* handle = curl_url();
  if (handle == nullptr) return {};
  std::string origin;
  if (curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(handle, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(handle, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
      origin = lower(scheme) + "://" + lower(host) + ":" + port;
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
  }
  curl_url_cleanup(handle);
  return origin;
}

// The URL as error texts show it: cut before its query and fragment, where a signed link keeps its
// signature.
std::string shown(std::string_view url) { return std::string(url.substr(0, url.find_first_of("?#"))); }

std::string error_text(const char* what, const std::string& url) {
  return std::string(what) + " for url (" + url + ")";
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

// The state of one hop, shared with curl's callbacks.
struct Hop {
  CURL* easy = nullptr;
  bool may_follow = false;  // this response may be followed as a redirect
  const HttpClient::HeadHandler* on_head = nullptr;
  const HttpClient::ChunkHandler* on_chunk = nullptr;

  HttpResponse response;
  bool head_done = false;  // the final response's headers are complete
  bool redirect = false;   // the final response is a redirect we follow
  BodyHandling handling = BodyHandling::kBuffer;
  bool skipped = false;  // the head handler ended the request
  std::optional<SyncError> abort_error;
};

size_t on_header_line(char* data, size_t size, size_t count, void* user) {
  auto& hop = *static_cast<Hop*>(user);
  const size_t length = size * count;
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);

  if (line.rfind("HTTP/", 0) == 0) {  // a new response (informational ones come first)
    hop.response.headers.clear();
    return length;
  }
  if (!line.empty()) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return length;  // obsolete line folding: ignored
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    hop.response.headers.push_back({lower(line.substr(0, colon)), std::string(value)});
    return length;
  }

  // The blank line that ends a header block.
  long status = 0;
  curl_easy_getinfo(hop.easy, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200) return length;  // 1xx: the real response follows
  hop.response.status = static_cast<std::uint16_t>(status);
  hop.head_done = true;
  if (hop.may_follow && is_followed_redirect_status(status) && hop.response.header("location") != nullptr) {
    hop.redirect = true;
    hop.handling = BodyHandling::kSkip;  // read and dropped below, so the connection stays usable
    return length;
  }
  auto decided = (*hop.on_head)(hop.response);
  if (!decided) {
    hop.abort_error = std::move(decided).error();
    return 0;
  }
  hop.handling = *decided;
  if (hop.handling == BodyHandling::kSkip) {
    hop.skipped = true;
    return 0;  // ends the transfer without reading the body
  }
  return length;
}

size_t on_body_data(char* data, size_t size, size_t count, void* user) {
  auto& hop = *static_cast<Hop*>(user);
  const size_t length = size * count;
  switch (hop.handling) {
    case BodyHandling::kBuffer:
      hop.response.body.append(data, length);
      return length;
    case BodyHandling::kSkip:
      return length;
    case BodyHandling::kStream: {
      auto accepted = (*hop.on_chunk)(std::string_view(data, length));
      if (!accepted) {
        hop.abort_error = std::move(accepted).error();
        return 0;
      }
      return length;
    }
  }
  return length;
}

}  // namespace

const std::string* HttpResponse::header(std::string_view lower_name) const {
  for (const auto& h : headers) {
    if (h.name == lower_name) return &h.value;
  }
  return nullptr;
}

// The connection pool: idle easy handles (with their live connections) for the next requests, and
// a curl share with one mutex per kind of shared data.
struct HttpClient::Pool {
  static constexpr std::size_t kMaxIdle = 8;

  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
  std::mutex idle_mutex;
  std::vector<EasyHandle> idle;

  ~Pool() {
    idle.clear();  // handles go before the share they use
    if (share != nullptr) curl_share_cleanup(share);
  }

  EasyHandle acquire() {
    {
      std::lock_guard lock(idle_mutex);
      if (!idle.empty()) {
        EasyHandle handle = std::move(idle.back());
        idle.pop_back();
        return handle;
      }
    }
    return EasyHandle(curl_easy_init());
  }
  void release(EasyHandle handle) {
    std::lock_guard lock(idle_mutex);
    if (idle.size() < kMaxIdle) idle.push_back(std::move(handle));
  }

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Pool*>(user)->locks[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Pool*>(user)->locks[data].unlock();
  }
};

HttpClient::HttpClient(HttpClientConfig config, std::unique_ptr<Pool> pool)
    : config_(std::move(config)), pool_(std::move(pool)) {}

HttpClient::~HttpClient() = default;

SyncResult<std::shared_ptr<const HttpClient>> HttpClient::create(HttpClientConfig config) {
  if (!curl_ready()) return fail(SyncError::http("builder error"));
  auto pool = std::make_unique<Pool>();
  pool->share = curl_share_init();
  if (pool->share == nullptr) return fail(SyncError::http("builder error"));
  bool ok = curl_share_setopt(pool->share, CURLSHOPT_LOCKFUNC, &Pool::lock) == CURLSHE_OK &&
            curl_share_setopt(pool->share, CURLSHOPT_UNLOCKFUNC, &Pool::unlock) == CURLSHE_OK &&
            curl_share_setopt(pool->share, CURLSHOPT_USERDATA, pool.get()) == CURLSHE_OK &&
            curl_share_setopt(pool->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK &&
            curl_share_setopt(pool->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK;
  if (!ok) return fail(SyncError::http("builder error"));
  return std::shared_ptr<const HttpClient>(new HttpClient(std::move(config), std::move(pool)));
}

SyncResult<HttpResponse> HttpClient::send(const HttpRequest& request) const {
  static const HeadHandler kBufferAll = [](const HttpResponse&) -> SyncResult<BodyHandling> {
    return BodyHandling::kBuffer;
  };
  static const ChunkHandler kNoChunks = [](std::string_view) -> Status<SyncError> { return Unit{}; };
  return send(request, kBufferAll, kNoChunks);
}

SyncResult<HttpResponse> HttpClient::send(const HttpRequest& request, const HeadHandler& on_head,
                                          const ChunkHandler& on_chunk) const {
  check_not_marked("HttpClient::send");
  const std::string shown_url = shown(request.url);
  for (const auto* list : {&config_.default_headers, &request.headers}) {
    for (const auto& header : *list) {
      if (!is_sendable(header)) return fail(SyncError::http(error_text("builder error", shown_url)));
    }
  }
  // Back to the pool when the request ends, however it ends.
  struct Lease {
    Pool& pool;
    EasyHandle handle;
    ~Lease() {
      if (handle) pool.release(std::move(handle));
    }
  } lease{*pool_, pool_->acquire()};
  CURL* const h = lease.handle.get();
  if (h == nullptr) return fail(SyncError::http(error_text("builder error", shown_url)));

  const auto timeout = request.timeout.value_or(config_.timeout);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const std::string first_origin = origin_of(request.url);

  std::string url = request.url;
  std::string method = request.method;
  std::optional<std::string_view> body = request.borrowed_body;
  if (!body && request.body) body = *request.body;
  bool send_credentials = true;

  for (int hop_index = 0;; ++hop_index) {
    const auto remaining =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (remaining.count() <= 0) return fail(SyncError::http(error_text("error sending request", shown_url)));

    HeaderList headers;
    auto add_header = [&headers](const std::string& line) {
      curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
      if (grown != nullptr) {
        (void)headers.release();
        headers.reset(grown);
      }
      return grown != nullptr;
    };
    bool listed = true;
    bool has_content_type = false;
    for (const auto* list : {&config_.default_headers, &request.headers}) {
      for (const auto& header : *list) {
        if (!send_credentials && is_credential_header(header.name)) continue;
        if (!body && (iequals(header.name, "content-type") || iequals(header.name, "content-length")))
          continue;
        has_content_type = has_content_type || iequals(header.name, "content-type");
        // "Name;" is curl's way of sending a header with an empty value.
        listed = listed &&
                 add_header(header.value.empty() ? header.name + ";" : header.name + ": " + header.value);
      }
    }
    if (request.exact_bytes) listed = listed && add_header("Accept-Encoding: identity");
    listed = listed && add_header("Expect:");  // no 100-continue round trip
    if (body && !has_content_type)
      listed = listed && add_header("Content-Type:");  // curl would add a form type
    if (!listed) return fail(SyncError::http(error_text("builder error", shown_url)));

    Hop hop;
    hop.easy = h;
    hop.may_follow = request.follow_redirects && hop_index < kMaxRedirects;
    hop.on_head = &on_head;
    hop.on_chunk = &on_chunk;

    curl_easy_reset(h);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_SHARE, pool_->share);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);  // a proxy tunnel's reply is not ours
    curl_easy_setopt(h, CURLOPT_UNRESTRICTED_AUTH, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(1, remaining.count())));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    if (!config_.user_agent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, config_.user_agent.c_str());
    if (!request.exact_bytes) curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip");
    if (body) {
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
      // A null pointer would make curl read the body through a callback instead.
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, body->empty() ? "" : body->data());
      if (method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method == "HEAD") {
      curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
      if (method != "GET") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header_line);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &hop);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body_data);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &hop);

    const CURLcode rc = curl_easy_perform(h);

    if (hop.abort_error) return fail(std::move(*hop.abort_error));
    if (hop.skipped) {
      hop.response.body.clear();
      return std::move(hop.response);
    }
    if (rc != CURLE_OK) {
      if (rc == CURLE_URL_MALFORMAT || rc == CURLE_UNSUPPORTED_PROTOCOL) {
        return fail(SyncError::http(
            error_text(hop_index == 0 ? "builder error" : "error following redirect", shown_url)));
      }
      return fail(SyncError::http(
          error_text(hop.head_done ? "request or response body error" : "error sending request", shown_url)));
    }
    if (!hop.redirect) {
      if (hop.handling != BodyHandling::kBuffer) hop.response.body.clear();
      return std::move(hop.response);
    }

    // Follow the redirect: curl resolves the Location against the current URL for us.
    char* next = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &next) != CURLE_OK || next == nullptr) {
      return fail(SyncError::http(error_text("error following redirect", shown_url)));
    }
    url = next;
    if (send_credentials && origin_of(url) != first_origin) send_credentials = false;
    const auto status = hop.response.status;
    if ((status == 301 || status == 302 || status == 303) && method != "HEAD") {
      method = "GET";
      body.reset();
    }
  }
}

}  // namespace noteloom::sync
