// The streamed attachment download: the receiving half of the file-transfer protocol.
//
// Method: the declared size is checked before anything touches the disk; the body is then counted,
// hashed and written chunk by chunk into a hidden temporary file created exclusively beside the
// destination, so memory stays at one chunk and a call never writes into or removes a file it did
// not create. The temporary file is removed on every failure once it exists.
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <limits>

#include "lib/sha256_hex.h"
#include "platform/unique_fd.h"
#include "sync/api/api_client.h"
#include "sync/api/url_encoding.h"

namespace noteloom::sync {
namespace {

// A path the download may fetch: under "_assets/", no ".." anywhere, no backslash, no "." segment
// (a URL library would drop it and fetch another route).
bool is_downloadable_path(std::string_view path) {
  return path.rfind("_assets/", 0) == 0 && path.find("..") == std::string_view::npos &&
         path.find('\\') == std::string_view::npos && !has_dot_segment(path);
}

bool is_visible_ascii_or_tab(std::string_view value) {
  for (unsigned char c : value) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  }
  return true;
}

// Unsigned decimal digits with an optional leading "+"; anything else counts as absent.
std::optional<std::uint64_t> parse_size(const std::string* value) {
  if (value == nullptr || !is_visible_ascii_or_tab(*value)) return std::nullopt;
  std::string_view digits = *value;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t size = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (size > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    size = size * 10 + digit;
  }
  return size;
}

// Distinct per call: the current time in nanoseconds (system_clock counts them in 64 bits here).
std::string temporary_name() {
  const std::int64_t stamp = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
  return ".noteloom-transfer-" + std::to_string(stamp) + ".partial";
}

SyncError last_os_error() { return SyncError::io(std::error_code(errno, std::system_category())); }

// The temporary file while the body streams in: the open descriptor, the running count and hash.
// Until release(), destruction closes the file and removes it (a failed removal is ignored).
class TransferFile {
 public:
  TransferFile() : digest_(EVP_MD_CTX_new()) {}
  ~TransferFile() {
    fd_.reset();
    if (!path_.empty()) ::unlink(path_.c_str());
    EVP_MD_CTX_free(digest_);
  }
  TransferFile(const TransferFile&) = delete;
  TransferFile& operator=(const TransferFile&) = delete;

  bool is_open() const { return fd_.valid(); }
  std::uint64_t received() const { return received_; }

  // Creates the file exclusively at `path` (mode 0666 before the umask) and starts the hash.
  Status<SyncError> create(const std::filesystem::path& path) {
    fd_.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd_.valid()) return fail(last_os_error());
    path_ = path;
    if (digest_ == nullptr || EVP_DigestInit_ex(digest_, EVP_sha256(), nullptr) != 1) {
      return fail(SyncError::other("SHA-256 is unavailable."));
    }
    return Unit{};
  }

  // Counts, hashes and writes one chunk; a chunk that passes `declared` is neither hashed nor written.
  Status<SyncError> append(std::string_view chunk, std::uint64_t declared) {
    received_ += chunk.size();
    if (received_ > declared) return fail(SyncError::integrity("The attachment exceeded its declared size."));
    EVP_DigestUpdate(digest_, chunk.data(), chunk.size());
    while (!chunk.empty()) {
      const ssize_t written = ::write(fd_.get(), chunk.data(), chunk.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        return fail(last_os_error());
      }
      chunk.remove_prefix(static_cast<std::size_t>(written));
    }
    return Unit{};
  }

  std::string hex_digest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(digest_, digest, &length);
    return lower_hex(std::span(digest, length));
  }

  // Flushes the data to stable storage and closes the file, which then belongs to the caller.
  SyncResult<std::filesystem::path> release() {
    if (::fdatasync(fd_.get()) != 0) return fail(last_os_error());
    if (const std::error_code closed = fd_.close()) return fail(SyncError::io(closed));
    return std::exchange(path_, {});
  }

 private:
  platform::UniqueFd fd_;
  std::filesystem::path path_;  // non-empty while the file is ours to remove
  EVP_MD_CTX* digest_;
  std::uint64_t received_ = 0;
};

}  // namespace

SyncResult<std::optional<TemporaryDownload>> ApiClient::read_file_temporary(
    std::string_view vault_path, const std::filesystem::path& destination) const {
  if (!is_downloadable_path(vault_path)) return fail(SyncError::invalid_path(std::string(vault_path)));

  HttpRequest request;
  request.url = url("/vault/file-stream/" + encode_vault_path(vault_path));
  request.timeout = timeouts_.download;
  request.exact_bytes = true;  // size and hash are checked against the bytes as they arrive

  TransferFile file;
  std::uint64_t declared = 0;
  std::optional<std::string> expected_hash;

  std::optional<HttpResponse> failure_head;  // a failure reply, kept in case its body breaks off

  auto on_head = [&](const HttpResponse& head) -> SyncResult<BodyHandling> {
    if (head.status == 404) return BodyHandling::kSkip;
    if (head.status < 200 || head.status > 299) {
      failure_head = head;
      return BodyHandling::kBuffer;  // the error body
    }

    auto size = parse_size(head.header("x-content-bytes"));
    if (!size) size = parse_size(head.header("content-length"));
    if (!size) return fail(SyncError::other("The attachment size is unavailable."));
    if (*size > kMaxDownloadBytes)
      return fail(SyncError::other("The attachment exceeds the 512 MiB sync limit."));
    declared = *size;
    if (const std::string* hash = head.header("x-content-sha256"); hash && is_visible_ascii_or_tab(*hash)) {
      expected_hash = *hash;
    }

    const std::filesystem::path folder = destination.parent_path();
    if (!folder.empty()) {
      std::error_code ec;
      std::filesystem::create_directories(folder, ec);
      if (ec) return fail(SyncError::io(ec));
    }
    auto created = file.create(folder / temporary_name());
    if (!created) return created.failure();
    return BodyHandling::kStream;
  };
  auto on_chunk = [&](std::string_view chunk) { return file.append(chunk, declared); };

  auto response = http_->send(request, on_head, on_chunk);
  if (!response && failure_head) return fail(error_for(*failure_head));
  if (!response) return response.failure();
  if (response->status == 404) return std::optional<TemporaryDownload>();
  if (response->status < 200 || response->status > 299) return fail(error_for(*response));

  std::string digest = file.hex_digest();
  if (file.received() != declared || (expected_hash && *expected_hash != digest)) {
    return fail(SyncError::integrity("The attachment failed its integrity check."));
  }
  auto landed = file.release();
  if (!landed) return landed.failure();
  return std::optional<TemporaryDownload>(TemporaryDownload{std::move(*landed), std::move(digest)});
}

}  // namespace noteloom::sync
