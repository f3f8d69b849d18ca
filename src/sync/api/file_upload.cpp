// The resumable chunked upload: the sending half of the file-transfer protocol.
//
// Method: the file is hashed first, so the job id and the finish call name the content the user
// had when the upload began; the parts are then read into one reusable buffer and sent from it, and
// a running digest of the bytes actually sent is compared with that hash before the job is
// finished, so a file rewritten mid-upload is never saved under the old hash. Parts go to a signed
// link through a fresh HTTP client without the API client's headers (the transfer service gets no
// token), follow no redirect (the link check judged only this link), and no text of this file
// names the link's query, where its signature is.
#include <fcntl.h>
#include <openssl/evp.h>

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>
#include <span>
#include <thread>

#include "attachment_files/file_hash.h"
#include "lib/sha256_hex.h"
#include "platform/unique_fd.h"
#include "sync/api/api_client.h"
#include "sync/api/url_encoding.h"

namespace noteloom::sync {
namespace {

constexpr int kPartAttempts = 3;
constexpr std::string_view kTransferPrefix = "/file-transfer/";

const SyncError& invalid_link() {
  static const SyncError error = SyncError::other("Invalid file upload link");
  return error;
}

std::uint64_t utc_day_number() {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds) / 86'400;
}

void wait(const UploadOptions& options, std::chrono::milliseconds duration) {
  if (options.sleep) {
    options.sleep(duration);
  } else {
    std::this_thread::sleep_for(duration);
  }
}

// The member `key` of `value` when `value` is an object holding it, else nullptr.
const Json* member(const Json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

bool is_text(const Json* value, std::string_view expected) {
  return value != nullptr && value->is_string() && value->get_ref<const std::string&>() == expected;
}

std::string text_member(const Json& value, const char* key) {
  const Json* found = member(value, key);
  return found != nullptr && found->is_string() ? found->get<std::string>() : std::string();
}

// The file's last path component, with bytes that are not UTF-8 replaced by U+FFFD.
std::string upload_name(const std::filesystem::path& file) {
  const Json name = file.filename().string();
  return Json::parse(name.dump(-1, ' ', false, Json::error_handler_t::replace)).get<std::string>();
}

// scheme://host:port with the scheme's default port written out; none for schemes without such an
// origin, or an authority without a host or with a port out of range.
std::optional<std::string> origin_of(const boost::urls::url_view& url) {
  std::uint16_t port = 0;
  switch (url.scheme_id()) {
    case boost::urls::scheme::http:
    case boost::urls::scheme::ws:
      port = 80;
      break;
    case boost::urls::scheme::https:
    case boost::urls::scheme::wss:
      port = 443;
      break;
    case boost::urls::scheme::ftp:
      port = 21;
      break;
    default:
      return std::nullopt;
  }
  if (!url.has_authority() || url.encoded_host().empty()) return std::nullopt;
  if (url.has_port() && !url.port().empty()) {
    if (url.port_number() == 0) return std::nullopt;
    port = url.port_number();
  }
  std::string host(url.encoded_host());
  std::transform(host.begin(), host.end(), host.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return std::string(url.scheme()) + "://" + host + ":" + std::to_string(port);
}

// A part may go to `link` only when it is an absolute URL of the base URL's origin whose path,
// dot segments resolved, lies under "/file-transfer/".
Status<SyncError> check_link(std::string_view link, std::string_view base_url) {
  auto parsed = boost::urls::parse_uri(link);
  if (!parsed) return fail(invalid_link());
  auto base = boost::urls::parse_uri(base_url);
  if (!base) return fail(SyncError::other(base.error().message()));
  const auto link_origin = origin_of(*parsed);
  if (!link_origin || link_origin != origin_of(*base)) return fail(invalid_link());
  boost::urls::url normalized(*parsed);
  normalized.normalize_path();
  const std::string_view path = normalized.encoded_path();
  if (!path.starts_with(kTransferPrefix)) return fail(invalid_link());
  return Unit{};
}

// An incremental SHA-256.
class Sha256 {
 public:
  Sha256() : context_(EVP_MD_CTX_new()) {
    if (context_ != nullptr && EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1)
      context_.reset();
  }
  bool ready() const { return context_ != nullptr; }
  void update(std::string_view bytes) { EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()); }
  std::string hex_digest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_.get(), digest, &length);
    return lower_hex(std::span(digest, length));
  }

 private:
  struct Free {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> context_;
};

// Fills `buffer` from the file's current position; a file that ends first has shrunk.
Status<SyncError> read_exactly(int fd, std::span<char> buffer) {
  while (!buffer.empty()) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(SyncError::io(std::error_code(errno, std::system_category())));
    }
    if (got == 0) return fail(SyncError::io("The file became shorter while it was being sent."));
    buffer = buffer.subspan(static_cast<std::size_t>(got));
  }
  return Unit{};
}

}  // namespace

std::string upload_id(std::string_view vault_path, std::string_view file_hash, std::string_view base_hash,
                      std::uint64_t day_number) {
  std::string source(vault_path);
  source += '|';
  source += file_hash;
  source += '|';
  source += base_hash;
  source += '|';
  source += std::to_string(day_number);
  const std::string h = sha256_hex(source);
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-4" + h.substr(13, 3) + "-9" + h.substr(17, 3) + "-" +
         h.substr(20, 12);
}

SyncResult<Json> ApiClient::upload_job_request(std::string_view method, std::string_view path,
                                               const Json* body) const {
  HttpRequest request;
  request.method = std::string(method);
  request.url = url(path);
  if (body != nullptr) {
    request.headers.push_back({"Content-Type", "application/json"});
    try {
      request.body = body->dump();
    } catch (const Json::exception& e) {
      return fail(SyncError::decode(e.what()));
    }
  }
  auto response = exchange(*http_, request);
  if (!response) return response.failure();
  return handle<Json>(*response);
}

SyncResult<WriteResponse> ApiClient::write_file_stream(std::string_view vault_path,
                                                       const std::filesystem::path& local_file,
                                                       const std::optional<std::string>& base_hash,
                                                       const UploadOptions& options) const {
  std::error_code size_error;
  const std::uint64_t size = std::filesystem::file_size(local_file, size_error);
  if (size_error) return fail(SyncError::io(size_error));
  if (size == 0 || size > kMaxUploadBytes)
    return fail(SyncError::other("Choose a file between 1 byte and 512 MiB."));
  auto file_hash = attachment_files::hash_file(local_file);
  if (!file_hash) return fail(SyncError::other(file_hash.error()));

  const std::uint64_t day = options.day_number ? options.day_number() : utc_day_number();
  const UploadJob job{upload_id(vault_path, *file_hash, base_hash.value_or(""), day), std::string(vault_path),
                      *file_hash};
  const std::string job_path = "/vault/files/" + job.id;

  const Json create{{"baseHash", base_hash.value_or("")}, {"bytes", size},      {"id", job.id},
                    {"name", upload_name(local_file)},    {"path", vault_path}, {"sha256", *file_hash}};
  auto created = upload_job_request("POST", "/vault/files", &create);
  if (!created) return created.failure();
  const Json* created_job = member(*created, "job");
  Json record = created_job != nullptr ? *created_job : Json(nullptr);
  std::string link = text_member(*created, "uploadUrl");
  if (text_member(record, "status") == "ready") return verify_upload(job, std::move(record), options);

  platform::UniqueFd fd(::open(local_file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return fail(SyncError::io(std::error_code(errno, std::system_category())));
  Sha256 sent;
  if (!sent.ready()) return fail(SyncError::other("SHA-256 is unavailable."));

  // The one part buffer of the whole upload; each request borrows it.
  std::string buffer(static_cast<std::size_t>(std::min(size, kUploadPartBytes)), '\0');
  HttpClientConfig transfer_config;  // no default headers, no user agent: nothing of the API client
  transfer_config.timeout = timeouts_.upload_part;

  std::uint64_t part = 1;
  for (std::uint64_t offset = 0; offset < size; ++part) {
    const auto length = static_cast<std::size_t>(std::min(kUploadPartBytes, size - offset));
    const std::span<char> bytes(buffer.data(), length);
    if (auto read = read_exactly(fd.get(), bytes); !read) return read.failure();
    const std::string_view piece(bytes.data(), bytes.size());
    sent.update(piece);
    const std::string part_hash = sha256_hex(piece);

    bool stored = false;
    for (int attempt = 0; attempt < kPartAttempts && !stored; ++attempt) {
      const bool last_attempt = attempt + 1 == kPartAttempts;
      if (auto checked = check_link(link, base_url_); !checked) return checked.failure();
      auto transfer = HttpClient::create(transfer_config);
      if (!transfer) return transfer.failure();
      HttpRequest request;
      request.method = "PUT";
      request.url = append_query(
          link, {{"part", std::to_string(part)}, {"bytes", std::to_string(length)}, {"sha256", part_hash}});
      request.borrowed_body = piece;
      request.follow_redirects = false;
      auto response = exchange(**transfer, request);
      if (!response) {
        if (last_attempt) return response.failure();
        wait(options, options.part_retry_wait);
        continue;
      }
      if (response->status >= 200 && response->status <= 299) {
        stored = true;
      } else if (response->status == 401 && !last_attempt) {
        const Json empty = Json::object();
        auto ticket = upload_job_request("POST", job_path + "/ticket", &empty);
        if (!ticket) return ticket.failure();
        link = text_member(*ticket, "uploadUrl");
        wait(options, options.part_retry_wait);
      } else {
        return fail(error_for(*response));
      }
    }
    if (!stored) return fail(SyncError::other("The file upload was interrupted. Sync will retry it."));
    offset += length;
  }

  if (sent.hex_digest() != *file_hash) {
    return fail(
        SyncError::other("The local file changed during upload. Sync will retry its latest version."));
  }
  const Json finish{{"sha256", *file_hash}};
  auto finished = upload_job_request("POST", job_path + "/finish", &finish);
  if (!finished) return finished.failure();
  fd.reset();
  return verify_upload(job, std::move(*finished), options);
}

SyncResult<WriteResponse> ApiClient::resume_upload(const UploadJob& job, const UploadOptions& options) const {
  auto record = upload_job_request("GET", "/vault/files/" + job.id, nullptr);
  if (!record) return record.failure();
  return verify_upload(job, std::move(*record), options);
}

SyncResult<WriteResponse> ApiClient::verify_upload(const UploadJob& job, Json record,
                                                   const UploadOptions& options) const {
  for (std::uint32_t check = 0; check < options.max_status_checks; ++check) {
    const std::string status = text_member(record, "status");
    if (status == "ready") {
      if (!is_text(member(record, "sha256"), job.file_hash) ||
          !is_text(member(record, "path"), job.vault_path)) {
        return fail(SyncError::other("The saved file receipt did not match."));
      }
      const Json* seq = member(record, "seq");
      const bool whole =
          seq != nullptr && seq->is_number_integer() &&
          (!seq->is_number_unsigned() ||
           seq->get<std::uint64_t>() <= std::uint64_t{std::numeric_limits<std::int64_t>::max()});
      if (!whole) return fail(SyncError::other("The saved file receipt is incomplete."));
      return WriteResponse{true, job.vault_path, job.file_hash, seq->get<std::int64_t>()};
    }
    if (status == "failed" || status == "cancelled") {
      const Json* error = member(record, "error");
      return fail(SyncError::other(error != nullptr && error->is_string() ? error->get<std::string>()
                                                                          : "The upload failed."));
    }
    wait(options, options.status_interval);
    auto fetched = upload_job_request("GET", "/vault/files/" + job.id, nullptr);
    if (!fetched) return fetched.failure();
    record = std::move(*fetched);
  }
  return fail(SyncError::other(std::string(kUploadStillVerifying)));
}

}  // namespace noteloom::sync
