// The account photo requests under "/auth/photo". Every answer is capped while it is read: JSON at
// 32 KiB, the image at 2 MiB, a declared length checked before the first byte arrives.
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/sha256_hex.h"
#include "sync/account_photo/photo_checks.h"
#include "sync/api/api_client.h"

namespace noteloom::sync {
namespace {

namespace photo = account_photo;

constexpr std::size_t kMaxRequestBytes = 3 * 1024 * 1024;
constexpr std::size_t kMaxAnswerBytes = 32 * 1024;

std::optional<std::uint64_t> declared_length(const HttpResponse& head) {
  const std::string value = photo::printable_header(head.header("content-length"));
  std::uint64_t length = 0;
  const char* end = value.data() + value.size();
  auto [stop, error] = std::from_chars(value.data(), end, length);
  if (value.empty() || error != std::errc() || stop != end) return std::nullopt;
  return length;
}

// Reads the body of the answer to `request` into the response, failing with `too_large` once a
// declared length or the running total passes `limit`.
class CappedBody {
 public:
  CappedBody(std::size_t limit, std::string too_large) : limit_(limit), too_large_(std::move(too_large)) {}

  SyncResult<BodyHandling> start(const HttpResponse& head) {
    if (auto length = declared_length(head); length && *length > limit_)
      return fail(SyncError::other(too_large_));
    return BodyHandling::kStream;
  }

  Status<SyncError> append(std::string_view chunk) {
    if (chunk.size() > limit_ - body_.size()) return fail(SyncError::other(too_large_));
    body_.append(chunk);
    return Unit{};
  }

  void start_over(std::size_t limit, std::string too_large) {
    limit_ = limit;
    too_large_ = std::move(too_large);
    body_.clear();
  }

  std::string take() { return std::move(body_); }

 private:
  std::size_t limit_;
  std::string too_large_;
  std::string body_;
};

const char* const kAnswerTooLarge = "The account photo response is too large.";

// Sends `request` and reads its answer with the JSON cap.
SyncResult<HttpResponse> send_for_json(const HttpClient& http, const HttpRequest& request) {
  CappedBody body(kMaxAnswerBytes, kAnswerTooLarge);
  auto response = http.send(
      request, [&](const HttpResponse& head) { return body.start(head); },
      [&](std::string_view chunk) { return body.append(chunk); });
  if (!response) return response.failure();
  response->body = body.take();
  return response;
}

}  // namespace

SyncResult<Json> ApiClient::account_photo_response(const HttpResponse& response) {
  const std::string type = photo::media_type(response.header("content-type"));
  if (response.body.size() > kMaxAnswerBytes) return fail(SyncError::other(kAnswerTooLarge));
  auto value = parse_strict_json(response.body);
  if (!value) return fail(SyncError::other("The account photo response could not be read."));
  if (response.status >= 200 && response.status <= 299) {
    if (type != "application/json")
      return fail(SyncError::other("The account photo response was not private JSON."));
    return std::move(*value);
  }
  std::string code;
  std::string message = "The account photo could not be saved. Reload and try again.";
  if (value->is_object()) {
    if (auto found = value->find("code"); found != value->end() && found->is_string()) {
      code = photo::first_characters(found->get_ref<const std::string&>(), 80);
    }
    if (auto found = value->find("error"); found != value->end() && found->is_string()) {
      message = photo::first_characters(found->get_ref<const std::string&>(), 400);
    }
  }
  return fail(SyncError::api(response.status, std::move(code), std::move(message)));
}

SyncResult<Json> ApiClient::account_photo_json(std::string_view method, std::string_view account_id,
                                               const std::optional<Json>& body) const {
  if (method != "GET" && method != "PUT" && method != "DELETE") {
    return fail(SyncError::auth("Unsupported account photo operation."));
  }
  HttpRequest request;
  request.method = std::string(method);
  request.url = url("/auth/photo");
  request.headers.push_back({"X-NoteLoom-Account", std::string(account_id)});
  if (body) {
    std::string text;
    try {
      text = body->dump();
    } catch (const Json::exception& e) {
      return fail(SyncError::decode(e.what()));
    }
    if (text.size() > kMaxRequestBytes)
      return fail(SyncError::other("The account photo request is too large."));
    request.headers.push_back({"Content-Type", "application/json"});
    request.body = std::move(text);
  }
  auto response = send_for_json(*http_, request);
  if (!response) return response.failure();
  return account_photo_response(*response);
}

SyncResult<std::string> ApiClient::account_photo_png(std::uint64_t version, std::string_view account_id,
                                                     std::string_view sha256) const {
  HttpRequest request;
  request.url = url("/auth/photo/image?v=" + std::to_string(version));
  request.headers.push_back({"X-NoteLoom-Account", std::string(account_id)});
  request.exact_bytes = true;  // the digest is taken over the bytes as stored

  CappedBody body(photo::kMaxPhotoBytes, "The account photo image is too large.");
  bool failed_status = false;
  auto on_head = [&](const HttpResponse& head) -> SyncResult<BodyHandling> {
    if (head.status < 200 || head.status > 299) {
      // An error answer is read as the JSON answers are, under their cap.
      failed_status = true;
      body.start_over(kMaxAnswerBytes, kAnswerTooLarge);
      return body.start(head);
    }
    if (photo::media_type(head.header("content-type")) != "image/png" ||
        photo::printable_header(head.header("x-content-sha256")) != sha256) {
      return fail(SyncError::other("The account photo image did not match its verified receipt."));
    }
    return body.start(head);
  };
  auto response = http_->send(request, on_head, [&](std::string_view chunk) { return body.append(chunk); });
  if (!response) return response.failure();
  response->body = body.take();
  // Every status outside 200 to 299 is an error there.
  if (failed_status) return account_photo_response(*response).failure();
  if (sha256_hex(response->body) != sha256) {
    return fail(SyncError::integrity("The account photo image failed its integrity check."));
  }
  if (auto valid = photo::validate_png(response->body); !valid) return valid.failure();
  return std::move(response->body);
}

}  // namespace noteloom::sync
