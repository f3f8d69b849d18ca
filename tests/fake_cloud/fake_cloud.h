// FakeCloud: a stateful stand-in for the cloud service, served over real HTTP/1.1 and WebSocket on
// 127.0.0.1 (a port the system picks). The C++ tests link it in-process; the end-to-end tests run
// the same code as the executable noteloom_fake_cloud (main.cpp) and drive it through the control
// routes under "/__fake/" (control_api.cpp).
//
// State: accounts (e-mail, password, optional access key), device tokens, one vault per account
// with pages and files (hashes are the SHA-256 of the stored bytes), a change feed with
// acknowledged cursors per device, and a live WebSocket channel that announces new feed entries.
// The built-in routes answer as the service does for the requests the cloud client makes:
//
//   POST /auth/device-tokens   POST /auth/register      GET /auth/session
//   DELETE /auth/device-tokens/<id>   POST /auth/reauth   POST /auth/vault/wipe
//   DELETE /auth/account       GET /account/usage        GET /auth/capabilities
//   GET /vault/changes         POST /vault/changes/ack
//   GET /vault/page/<path>     GET /vault/file/<path>    GET /vault/file-stream/<path>
//   POST /vault/page           DELETE /vault/page/<path>  DELETE /vault/file/<path>
//   GET /vault/folder-agents   POST /vault/move (folder_moves.cpp; fault() a 503 to turn moves off)
//   GET /v1/vault/live (WebSocket upgrade, subprotocol "noteloom-live-v1"; script_live() scripts
//                       how it answers: closes, drops, bad handshakes, bad frames, bursts)
//   * /documents/…   * /vault/archives/…   (scripted replies, proxy_routes.h)
//   * /documents/…   unscripted: the documents service (document_service.h)
//
//   testing::FakeCloud cloud;
//   cloud.add_account({.email = "ada@example.test", .password = "pw"});
//   auto token = cloud.issue_device_token("ada@example.test", "dev-1");
//   cloud.add_page("ada@example.test", {.path = "notes/a.md", .content = "# A\n"});
//   auto client = ApiClient::create(cloud.base_url(), token);
//
// Scripting: on() and on_prefix() add routes to the same table, above the built-in ones, so a
// scripted answer overrides the state for its path (faults: status, malformed body, delay, a
// connection closed or cut off or stalled, redirects). fault() scripts the usual faults on top of
// the built-in answer, e.g. a wrong x-content-sha256 on a stream. A request goes to the most
// recently added route whose method matches ("*" matches any) and whose path equals the request's
// path (on) or begins with the prefix (on_prefix); the query is not part of the path. A request no
// route takes is answered 404 {"error":"no route"}. Scripted routes never take "/__fake/" paths.
//
// Page writes and deletions check their base hash: an existing item is changed only by a request
// naming its current hash, a missing page is written only without one (absent, null or empty);
// anything else is answered 409 {error, code: "CONFLICT", expected_hash, current_hash} (null for a
// hash that is absent). Deleting a missing item is answered 404. A write keeps the page's title,
// tags and document; each change is a feed entry with the device's id and origin "sync", announced
// on the live channel.
//
// Recording: every request except those to "/__fake/" is recorded, in arrival order, and so is
// each text frame a client sends on the live channel (method "WS", the frame as body), each with
// the time it arrived.
//
// Threading: the server runs on its own thread; handlers run there, one request at a time, and
// may capture test state (guard it if the test thread reads it while requests run). Every other
// member may be called from any thread. The destructor stops the server, ending stalled and
// delayed responses and live connections at once.
//
// It does not speak TLS: clients under test reach it over plain http:// and ws://.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fake_cloud/live_scripts.h"
#include "lib/json.h"

namespace noteloom::testing {

struct FakeRequest {
  std::string method;
  std::string target;                                        // as sent: path and query
  std::string path;                                          // the target before "?"
  std::string query;                                         // the target after "?", empty when there is none
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case, in order
  std::string body;
  std::chrono::steady_clock::time_point at;  // when the server read it

  // The first value of header `name` (any letter case), or nullopt.
  std::optional<std::string> header(std::string_view name) const;
  // The value of query parameter `name` as sent (not decoded), or nullopt.
  std::optional<std::string> query_param(std::string_view name) const;
  // {method, target, path, query, headers: [[name, value]...], body}.
  Json to_json() const;
};

struct FakeResponse {
  // How the body's end is marked on the wire.
  enum class Framing {
    kContentLength,  // "Content-Length: <body size>" unless `headers` holds a Content-Length of its own
    kChunked,        // "Transfer-Encoding: chunked", in chunks of `chunk_size` bytes
    kClose,          // no length: the server closes the connection after the body
  };

  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // sent as given, in order
  std::string body;
  Framing framing = Framing::kContentLength;
  std::size_t chunk_size = 64 * 1024;

  // ---- Faults ----
  std::chrono::milliseconds delay{0};      // wait this long before answering
  bool close_without_reply = false;        // read the request, then close without a byte
  std::optional<std::size_t> cut_after;    // send the head and this many body bytes, then close
  std::optional<std::size_t> stall_after;  // send the head and this many body bytes, then hang
  // Answered later: instead of sending, the server hands `deferred` a function that sends the
  // answer it is given; it may be called once, from any thread. (A held documents request.)
  std::function<void(std::function<void(FakeResponse)>)> deferred;

  // A JSON body with Content-Type application/json.
  static FakeResponse json(const Json& body, int status = 200);
  // A body sent exactly as given (not checked for being JSON).
  static FakeResponse raw(int status, std::string body, std::string content_type = "application/json");
  // A redirect to `location` with an empty body.
  static FakeResponse redirect(int status, std::string location);

  FakeResponse& with_header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
  }
  // Replaces every header named `name` (any letter case) by one with `value`.
  FakeResponse& set_header(std::string_view name, std::string value);
};

using FakeHandler = std::function<FakeResponse(const FakeRequest&)>;

class ProxyFamilies;
class PhotoService;
class FakeDocuments;

// A fault scripted over the built-in answer of a route. With `status`, the answer is replaced by
// that status and `body` (default {"error":"scripted failure"}); otherwise the built-in answer is
// kept and changed as given.
struct FakeFault {
  std::optional<int> status;
  std::optional<std::string> body;                           // a malformed body, for instance
  std::vector<std::pair<std::string, std::string>> headers;  // set over the answer's own
  std::chrono::milliseconds delay{0};
  bool close_without_reply = false;
  std::optional<std::size_t> cut_after;
  std::optional<std::size_t> stall_after;
  std::optional<FakeResponse::Framing> framing;
  int redirects = 0;         // answer with a chain of this many 302s that ends at the route itself
  std::optional<int> times;  // only the next `times` requests; later ones get the built-in answer

  // Reads {status, body, headers: {name: value}, delay_ms, close_without_reply, cut_after,
  // stall_after, framing: "content-length"|"chunked"|"close", redirects, times}; every member is
  // optional. Throws std::invalid_argument on a member of the wrong type.
  static FakeFault from_json(const Json& value);

  // The answer this fault makes of `request`: a chain of redirects, the scripted status and body,
  // or `service()`'s own answer, with the headers, delay, drops and framing laid over it. Redirect
  // hops lead back to `hop_prefix` + the request's target. With `head_before_drop`, a drop before
  // the answer sends the answer's head first: a client's transport silently resends a request whose
  // reused connection closed before any byte came back, which would hide the drop.
  FakeResponse apply(const FakeRequest& request, const std::function<FakeResponse()>& service,
                     std::string_view hop_prefix = "", bool head_before_drop = false) const;
};

// ---- Seed records ----

struct FakeAccount {
  std::string email;
  std::string password;
  std::optional<std::string> access_key;  // accepted wherever the password is
  std::string name;
  std::optional<std::string> username;
  std::string id;  // given by the service when empty
};

struct FakePage {
  std::string path;     // vault-relative, e.g. "notes/a.md"
  std::string content;  // the page's Markdown text
  std::string title;    // the file name without ".md" when empty
  std::string area;
  std::string type;
  std::string confidence;
  std::vector<std::string> tags;
  std::optional<std::string> document_id;
};

struct FakeChange {
  std::string op = "write";  // "write" or "delete"; a delete also removes the path from the vault
  std::string path;
  std::optional<std::string> content_hash;
  std::optional<std::string> device_id;
  std::optional<std::string> origin;
};

class FakeCloud {
 public:
  // Listens on 127.0.0.1 at a free port (or `port` when not 0) and serves on a thread of its own.
  // Also sets no_proxy and NO_PROXY to 127.0.0.1 for this process, so clients under test never
  // go through a proxy.
  explicit FakeCloud(std::uint16_t port = 0);
  ~FakeCloud();
  FakeCloud(const FakeCloud&) = delete;
  FakeCloud& operator=(const FakeCloud&) = delete;

  std::uint16_t port() const;
  // "http://127.0.0.1:<port>", without a trailing slash.
  std::string base_url() const;
  // base_url() followed by `path`.
  std::string url(std::string_view path) const;

  // ---- Scripting: routes over the built-in ones ----
  void on(std::string method, std::string path, FakeHandler handler);
  void on(std::string method, std::string path, FakeResponse response);
  void on_prefix(std::string method, std::string prefix, FakeHandler handler);
  void fault(std::string method, std::string path, FakeFault fault, bool prefix = false);
  // The answer the built-in routes give `request`, scripted routes left aside; for handlers that
  // change the service's own answer.
  FakeResponse stateful(const FakeRequest& request) const;
  // The next admitted live-channel connections follow `scripts`, in order, instead of any earlier
  // ones; once they are used up, connections get the plain channel (live_scripts.h).
  void script_live(std::vector<FakeLiveScript> scripts);

  // ---- Seeding; an unknown e-mail throws std::invalid_argument ----
  // Returns the account's id. An e-mail already registered (any letter case) throws.
  std::string add_account(FakeAccount account);
  // A device signed in to the account, as the device-token request would leave it; returns the token.
  std::string issue_device_token(std::string_view email, std::string device_id,
                                 std::string device_name = "Desk");
  // Stores the page and appends a "write" entry to the feed; returns its position. With
  // `device_id`, the page is written as that device's sync would write it (see CloudState).
  std::int64_t add_page(std::string_view email, FakePage page,
                        std::optional<std::string> device_id = std::nullopt);
  // Stores the file's bytes and appends a "write" entry to the feed; returns its position.
  std::int64_t add_file(std::string_view email, std::string path, std::string bytes,
                        std::optional<std::string> mime_type = std::nullopt);
  // Appends `change` to the account's feed and announces it on the live channel; returns its position.
  std::int64_t push_change(std::string_view email, FakeChange change);

  // ---- Inspection ----
  // The account's pages and files: {pages: {path: {content, content_hash, document_id, title}},
  // files: {path: {content_hash, size_bytes}}}.
  Json vault(std::string_view email) const;
  // The last position the device acknowledged, or nullopt when it never did (or is unknown).
  std::optional<std::int64_t> acked_seq(std::string_view device_id) const;
  // Open live-channel connections.
  std::size_t live_connections() const;
  // The documents and archives route families: their scripted replies and logs (proxy_routes.h).
  ProxyFamilies& proxies();
  // The account photo service: seeding and scripting (photo_service.h).
  PhotoService& photos();
  // The documents service behind "/documents": seeding, inspection and hooks (document_service.h).
  FakeDocuments& documents();
  // Every request received so far, in arrival order.
  std::vector<FakeRequest> requests() const;
  void clear_requests();
  // Forgets every account, device, vault, scripted route and recorded request.
  void reset();

  // SHA-256 of `bytes` as 64 lower-case hexadecimal digits.
  static std::string sha256_hex(std::string_view bytes);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace noteloom::testing
