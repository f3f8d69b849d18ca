// ApiClient: the back end's handle on the cloud service's HTTPS API.
//
// A client is a base URL plus an HTTP client whose default headers carry the device token (as
// "Authorization: Bearer …") and the user agent "NoteLoom/<version> (macOS)", with a 30-second total
// time-out per request. Commands build one per call from the stored connection; the sync session
// builds one and keeps it. During sign-in, before any token exists, a client is built without one.
//
//   auto client = ApiClient::create("https://cloud.example/api", token);
//   if (!client) return client.failure();
//   auto changes = client->pull_changes(0, 500, std::nullopt);
//
// Every reply goes through handle(): a 2xx body read strictly as the wanted record (else an Http
// "error decoding response body"), a 409 or an error body with code "CONFLICT" as a Conflict with
// an empty path, every other status as Api(status, code, message). No request retries by itself.
//
// The token is a secret: it is held only inside the HTTP client's default headers, is never
// written to a log or an error text, and is not sent to another origin when a redirect leads there.
//
// Threading: a client is immutable and cheap to copy (copies share one connection pool); any number
// of requests may run at once from any threads. Every request blocks its calling thread until it
// ends; call it from an asynchronous command's worker or the blocking pool, never from the main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sync/api/account_records.h"
#include "sync/api/api_error.h"
#include "sync/api/file_upload.h"
#include "sync/api/http_client.h"
#include "sync/api/strict_json.h"
#include "sync/api/sync_error.h"
#include "sync/api/sync_records.h"

namespace noteloom::sync {

// "NoteLoom/0.1.34 (macOS)": the product, its version and the platform the service knows us as.
std::string api_user_agent();

// `base_url` without its trailing "/" characters, followed directly by `path`.
std::string join_api_url(std::string_view base_url, std::string_view path);

// Total time-outs of the client's requests. Tests shorten them; the application uses the defaults.
struct ApiTimeouts {
  std::chrono::milliseconds request{30'000};       // every request unless stated otherwise
  std::chrono::milliseconds download{600'000};     // the streamed attachment download
  std::chrono::milliseconds upload_part{120'000};  // each part of a chunked upload
};

// A landed streamed download: a complete, flushed and closed hidden file beside the destination,
// which now belongs to the caller (rename it over the destination, or remove it).
struct TemporaryDownload {
  std::filesystem::path path;
  std::string content_hash;  // SHA-256 of the bytes received, 64 lower-case hex digits
};

// One image of a saved document revision, exactly the bytes its hash names.
struct RevisionAsset {
  std::vector<char> bytes;  // at most ApiClient::kMaxRevisionAssetBytes
  std::string mime_type;    // "image/jpeg", "image/png", "image/webp" or "image/gif"
};

class ApiClient {
 public:
  // Size limit of a streamed download; a declared size equal to it is accepted.
  static constexpr std::uint64_t kMaxDownloadBytes = 512ull * 1024 * 1024;

  // `base_url` is kept exactly as given. With a token, fails with Auth "stored credential is
  // invalid" when "Bearer <token>" holds a byte a header value may not hold (0-8, 10-31, 127);
  // fails with Http when the HTTP client cannot be set up. Makes no request.
  static SyncResult<ApiClient> create(std::string base_url, std::optional<std::string> token,
                                      ApiTimeouts timeouts = {});

  const std::string& base_url() const { return base_url_; }

  // The base URL without its trailing "/" characters, followed by `path` (which begins with "/"
  // and already carries its encoded segments and query).
  std::string url(std::string_view path) const;

  // The common response mapping; T is a record with from_json, or Json for any JSON value.
  template <typename T>
  static SyncResult<T> handle(const HttpResponse& response) {
    if (response.status < 200 || response.status > 299) return fail(error_for(response));
    auto record = read_record<T>(response.body);
    if (!record) return fail(SyncError::http("error decoding response body"));
    return std::move(*record);
  }

  // The error branch of handle() for a non-2xx response: Conflict or Api, read from its body.
  static SyncError error_for(const HttpResponse& response);

  // ---- Account requests ----

  // Mints a device token with an e-mail address and a password or access key. Uses a fresh client
  // without an Authorization header; a 401 is an Auth error with the service's sentence ("unknown"
  // without one), every other failure status an Api error (never a Conflict).
  static SyncResult<DeviceTokenResponse> mint_device_token(std::string_view base_url, std::string_view email,
                                                           std::string_view password,
                                                           std::string_view device_name,
                                                           std::string_view device_type,
                                                           std::string_view device_id);

  // The profile of the account the client's token belongs to (GET /auth/session).
  SyncResult<UserProfile> whoami() const;

  // POSTs `body` as JSON to `path` under `base_url` through a fresh client without a token, with
  // the user agent and a 30-second time-out: the requests that obtain a token. The body is dumped
  // strictly: text that is not UTF-8 is a Decode error naming a byte position, never the content.
  // The reply comes back whole, a failure status included (see exchange).
  static SyncResult<HttpResponse> post_json_without_token(std::string_view base_url, std::string_view path,
                                                          const Json& body);

  // ---- Account actions, usage and capabilities (account_actions.cpp) ----

  // Creates an account (POST /auth/register) through a fresh client without a token and with the
  // user agent and a 30-second time-out. `body` is sent as given; a 2xx reply must be JSON, whose
  // content is not used. Never retried.
  static SyncResult<Json> register_account(std::string_view base_url, const Json& body);

  // Asks the service to revoke this device's token (DELETE /auth/device-tokens/<device_id>, the id
  // exactly as stored, no body).
  SyncResult<Json> revoke_self(std::string_view device_id) const;

  // Trades the user's password or access key for a one-use re-authentication reply (POST
  // /auth/reauth). The secret goes into the request body only.
  SyncResult<Json> reauthenticate(std::string_view action, std::string_view method,
                                  std::string_view secret) const;

  // Deletes the account's cloud vault data (POST /auth/vault/wipe, confirmation "DELETE VAULT").
  SyncResult<VaultWipeResponse> wipe_vault(std::string_view reauth_token) const;

  // Deletes the account (DELETE /auth/account with a JSON body, confirmation "DELETE").
  SyncResult<Json> delete_account(std::string_view reauth_token) const;

  // The account's usage figures (GET /account/usage with X-NoteLoom-Account: `user_id`).
  SyncResult<Json> account_usage(std::string_view user_id) const;

  // The account's sign-in methods and those accepted for re-authentication (GET /auth/capabilities).
  SyncResult<Json> auth_capabilities() const;

  // ---- Change feed, page and file reads ----

  // One page of the change feed after `since` (GET /vault/changes). `exclude_device` is appended
  // to the query as given.
  SyncResult<ChangesResponse> pull_changes(std::int64_t since, std::uint64_t limit,
                                           const std::optional<std::string>& exclude_device) const;

  // Acknowledges that this device applied the feed up to `seq`; the reply must be JSON.
  SyncResult<Unit> ack_cursor(std::int64_t seq) const;

  // The cloud's copy of a page, or none when the service answers 404. A path with a "." or ".."
  // segment is refused with InvalidPath and nothing is sent.
  SyncResult<std::optional<PageResponse>> read_page(std::string_view path) const;

  // The cloud's copy of a file, or none on 404. `encoded_path` has already been through
  // encode_vault_path() and is used as given; a "." or ".." segment is refused with InvalidPath.
  SyncResult<std::optional<FileResponse>> read_file(std::string_view encoded_path) const;

  // ---- Vault writes (vault_writes.cpp) ----

  // The message a page write carries when the caller gives none: what the service shows as the
  // write's origin in the page's history.
  static constexpr std::string_view kDefaultWriteMessage = "Linux sync";

  // Deletes the cloud copy of `path`: DELETE /vault/page/<path> for a page (a path ending ".md"
  // outside "_assets/"), else /vault/file/<path>, each segment encoded as for the reads, with the query
  // base_hash only when `base_hash` is given. The reply must be JSON and is not read. A Conflict carries
  // `path`; a 404 is an Api error (the caller decides whether "already gone" is success). A "." or ".."
  // segment is refused with InvalidPath and nothing is sent.
  SyncResult<Unit> delete_file(std::string_view path, const std::optional<std::string>& base_hash) const;

  // Writes the page `path` with `text`: POST /vault/page {path, content, message (else
  // kDefaultWriteMessage), base_hash (text, or null when none is given)}. Text that is not UTF-8
  // is a Decode error with nothing sent. A Conflict carries `path`.
  SyncResult<WriteResponse> write_page(std::string_view path, std::string_view text,
                                       const std::optional<std::string>& message,
                                       const std::optional<std::string>& base_hash) const;

  // ---- Folder moves (folder_move_requests.cpp) ----

  // Whether the service takes folder moves (GET /vault/folder-agents): false on 503, true for a
  // 2xx JSON reply (its content is not read); every other status is an error as by handle().
  SyncResult<bool> folder_agents_enabled() const;

  // Moves the cloud folder `from` to `to` (POST /vault/move {from, to, request_id}). The service
  // answers a repeated `request_id` with its first reply, so a retry after a lost answer is safe.
  // Text that is not UTF-8 is a Decode error with nothing sent.
  SyncResult<FolderMoveResponse> move_folder(std::string_view from, std::string_view to,
                                             std::string_view request_id) const;

  // ---- Proxy requests (proxy_requests.cpp, archive_transfer_link.cpp) ----

  // Forwards the web UI's request under "/documents". `path` follows "/documents" and may hold a
  // query; the pair must pass document_routes::valid_document_request and `body` must be at most
  // 2 MiB as compact JSON, else Auth "invalid document request" with nothing sent. JSON null sends
  // no body and no Content-Type; any other value goes out compact with its object members sorted
  // byte-wise (text that is not UTF-8 is a Decode error). The reply goes through handle<Json>().
  SyncResult<Json> documents_request(std::string_view method, std::string_view path, const Json& body) const;

  // As documents_request, under "/vault/archives": document_routes::valid_archive_request, a body
  // of at most 8,192 bytes, and Auth "Invalid archive request" for a refusal.
  SyncResult<Json> archives_request(std::string_view method, std::string_view path, const Json& body) const;

  // True when `url`, a signed archive download link, may be fetched: an absolute http or https URL
  // of the base URL's origin (an absent port standing for the scheme's default), without user
  // info, whose path as sent begins "/archive-transfer/" and ends "/download" and holds no dot
  // segment. Its query and fragment are not examined.
  bool archive_transfer_url_allowed(std::string_view url) const;

  // ---- Revision images (revision_asset_requests.cpp) ----

  static constexpr std::size_t kMaxRevisionAssetBytes = 4 * 1024 * 1024;

  // The image `hash` of revision `revision_id` of document `document_id` (GET
  // /documents/<id>/revisions/<revision>/assets/<hash>). Ids and hash must have their forms (UUID;
  // UUID or 32 hex digits; 64 hex digits, either case), else Auth "invalid document asset" with
  // nothing sent. The answer must declare an approved image type, and its bytes must hash to `hash`
  // in lower case; the body is read as it arrives and refused once it passes kMaxRevisionAssetBytes.
  SyncResult<RevisionAsset> document_asset(std::string_view document_id, std::string_view revision_id,
                                           std::string_view hash) const;

  // ---- Streamed attachment download ----

  // Streams the attachment at `vault_path` (under "_assets/") into a new hidden file
  // ".noteloom-transfer-<ns>.partial" in `destination`'s folder, checking the declared size
  // (x-content-bytes, else Content-Length; at most kMaxDownloadBytes) and the declared SHA-256
  // (x-content-sha256, compared exactly). None on 404, with nothing created. On any failure after
  // the file was created, the file is removed; `destination` itself is never touched.
  SyncResult<std::optional<TemporaryDownload>> read_file_temporary(
      std::string_view vault_path, const std::filesystem::path& destination) const;

  // ---- Resumable chunked upload (file_upload.cpp) ----

  // Sends `local_file` (1 byte to kMaxUploadBytes) as the attachment `vault_path` through an upload
  // job: creates the job under upload_id(), sends the parts of kUploadPartBytes to the signed link
  // (same origin as the base URL, path under "/file-transfer/"; no token, no redirect followed, up to
  // three attempts each), checks that the bytes sent are the bytes hashed, finishes the job and
  // verifies it. The receipt's hash and path must match; its `seq` becomes the result's.
  SyncResult<WriteResponse> write_file_stream(std::string_view vault_path,
                                              const std::filesystem::path& local_file,
                                              const std::optional<std::string>& base_hash,
                                              const UploadOptions& options = {}) const;

  // Verifies a job whose parts were sent and finished earlier, with status checks only (the first
  // one at once), at most options.max_status_checks.
  SyncResult<WriteResponse> resume_upload(const UploadJob& job, const UploadOptions& options = {}) const;

  // ---- Account photo (account_photo_requests.cpp) ----

  // One request to "/auth/photo" ("GET", "PUT" or "DELETE") for the account `account_id`, sent in
  // the X-NoteLoom-Account header. A body goes out as compact JSON of at most 3 MiB. The answer is
  // read with its body capped at 32 KiB and handed to account_photo_response.
  SyncResult<Json> account_photo_json(std::string_view method, std::string_view account_id,
                                      const std::optional<Json>& body) const;

  // A photo answer read whole: its JSON value for a 2xx whose media type is "application/json",
  // else the Api error the body describes.
  static SyncResult<Json> account_photo_response(const HttpResponse& response);

  // The PNG of photo `version` (GET /auth/photo/image?v=<version>), checked against `sha256`
  // (64 lower-case hex digits) by header, size, digest and PNG header before it is returned.
  SyncResult<std::string> account_photo_png(std::uint64_t version, std::string_view account_id,
                                            std::string_view sha256) const;

 private:
  // Sends `request` through `http` and reads the reply whole; with `not_found_is_empty`, a 404's
  // body is not read. A failure reply whose body breaks off is still that reply (with an empty
  // body), so that the error mapping never hides the status behind a transport error.
  // POSTs `body` as JSON to `path` with the client's token and reads the reply whole (exchange).
  // A body that does not dump (text that is not UTF-8) is a Decode error and nothing is sent.
  SyncResult<HttpResponse> post_json(std::string_view path, const Json& body) const;
  static SyncResult<HttpResponse> exchange(const HttpClient& http, const HttpRequest& request,
                                           bool not_found_is_empty = false);

  // A request of the upload job service (file_upload.cpp): `body`, when given, sent as JSON; the
  // reply read by handle().
  SyncResult<Json> upload_job_request(std::string_view method, std::string_view path, const Json* body) const;
  // The status checks of an upload, starting with `record`; a record not yet final is fetched again
  // after options.status_interval.
  SyncResult<WriteResponse> verify_upload(const UploadJob& job, Json record,
                                          const UploadOptions& options) const;

  ApiClient(std::string base_url, std::shared_ptr<const HttpClient> http, ApiTimeouts timeouts)
      : base_url_(std::move(base_url)), http_(std::move(http)), timeouts_(timeouts) {}

  std::string base_url_;
  std::shared_ptr<const HttpClient> http_;
  ApiTimeouts timeouts_;
};

}  // namespace noteloom::sync
