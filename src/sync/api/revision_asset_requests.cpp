// The image of a saved document revision, for the rich editor's private images. The body is read
// into a buffer that never grows past the asset limit, whatever the answer declares or sends: up
// to 40 of these run at once for one revision.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "lib/sha256_hex.h"
#include "sync/account_photo/photo_checks.h"
#include "sync/api/api_client.h"
#include "sync/document_routes/document_routes.h"

namespace noteloom::sync {
namespace {

// An error answer is read up to this size; a longer one counts as unreadable.
constexpr std::size_t kMaxErrorBytes = 64 * 1024;

constexpr std::array<std::string_view, 4> kApprovedTypes = {"image/jpeg", "image/png", "image/webp",
                                                            "image/gif"};

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool valid_asset_hash(std::string_view hash) {
  return hash.size() == 64 && std::all_of(hash.begin(), hash.end(), is_hex);
}

std::string lower_ascii(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

// The media type as declared: the value before its first ";", exactly as sent. A missing value, or
// one holding a byte other than visible ASCII and tab, is empty.
std::string declared_type(const HttpResponse& head) {
  std::string value = account_photo::printable_header(head.header("content-type"));
  return value.substr(0, value.find(';'));
}

// Bytes appended up to a fixed limit. Capacity is set by hand (a std::string may round a request up
// to twice its capacity), so the buffer itself never holds more than the limit.
class BoundedBuffer {
 public:
  explicit BoundedBuffer(std::size_t limit) : limit_(limit) {}

  // False, with nothing appended, when `chunk` would take the buffer past the limit.
  bool append(std::string_view chunk) {
    if (chunk.size() > limit_ - bytes_.size()) return false;
    const std::size_t needed = bytes_.size() + chunk.size();
    if (needed > bytes_.capacity()) bytes_.reserve(std::min(limit_, std::max(needed, 2 * bytes_.capacity())));
    bytes_.insert(bytes_.end(), chunk.begin(), chunk.end());
    return true;
  }

  std::string_view view() const { return {bytes_.data(), bytes_.size()}; }
  std::vector<char> take() { return std::move(bytes_); }

 private:
  std::size_t limit_;
  std::vector<char> bytes_;
};

}  // namespace

SyncResult<RevisionAsset> ApiClient::document_asset(std::string_view document_id,
                                                    std::string_view revision_id,
                                                    std::string_view hash) const {
  if (!document_routes::valid_export_id(document_id) || !document_routes::valid_revision_id(revision_id) ||
      !valid_asset_hash(hash)) {
    return fail(SyncError::auth("invalid document asset"));
  }
  HttpRequest request;
  request.url = url("/documents/" + std::string(document_id) + "/revisions/" + std::string(revision_id) +
                    "/assets/" + std::string(hash));

  std::optional<HttpResponse> failure_head;
  std::string mime_type;
  BoundedBuffer image(kMaxRevisionAssetBytes);
  BoundedBuffer error_body(kMaxErrorBytes);
  auto on_head = [&](const HttpResponse& head) -> SyncResult<BodyHandling> {
    if (head.status < 200 || head.status > 299) {
      failure_head = head;
      return BodyHandling::kStream;
    }
    mime_type = declared_type(head);
    if (std::find(kApprovedTypes.begin(), kApprovedTypes.end(), mime_type) == kApprovedTypes.end()) {
      return fail(SyncError::other("This rich asset is not an approved image."));
    }
    return BodyHandling::kStream;
  };
  auto on_chunk = [&](std::string_view chunk) -> Status<SyncError> {
    if (failure_head) {
      // Past the cap the error body stops here; what arrived is read as the error, or not at all.
      if (!error_body.append(chunk)) return fail(SyncError::http("error body too large"));
      return Unit{};
    }
    if (!image.append(chunk)) return fail(SyncError::other("The image exceeds the private asset limit."));
    return Unit{};
  };
  auto response = http_->send(request, on_head, on_chunk);
  if (failure_head) {
    // A failure answer whose body broke off is still that answer, as in exchange().
    failure_head->body = std::string(error_body.view());
    return fail(error_for(*failure_head));
  }
  if (!response) return response.failure();

  if (sha256_hex(image.view()) != lower_ascii(hash)) {
    return fail(SyncError::integrity("The private document image failed its integrity check."));
  }
  return RevisionAsset{image.take(), std::move(mime_type)};
}

}  // namespace noteloom::sync
