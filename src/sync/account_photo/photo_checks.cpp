/*
 * Checks photo bytes, JSON answers and header text by returning at the first rule that fails. JSON
 * fields are read through `member`, so a missing key and an explicit null take the same path. A
 * receipt is first checked as a plain photo state, and only then for its request id, flags and
 * version. The resulting state holds copies and does not depend on the JSON it was read from.
 */
#include "sync/account_photo/photo_checks.h"

#include <array>
#include <cstdint>

namespace noteloom::sync::account_photo {
namespace {

constexpr std::array<std::uint8_t, 8> kPngSignature{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::uint32_t kPhotoSide = 512;
constexpr std::string_view kImagePath = "/auth/photo/image?v=";

// Plain char may be signed: without the cast, 0x89 could turn negative and would spoil both the
// signature comparison and the shifts below.
std::uint8_t byte_at(std::string_view bytes, std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); }

// The bytes 00 00 02 00 give 2 << 8 = 512. The caller must make sure that `at + 3` lies inside
// `bytes`.
std::uint32_t big_endian_u32(std::string_view bytes, std::size_t at) {
  return (std::uint32_t{byte_at(bytes, at)} << 24) | (std::uint32_t{byte_at(bytes, at + 1)} << 16) |
         (std::uint32_t{byte_at(bytes, at + 2)} << 8) | std::uint32_t{byte_at(bytes, at + 3)};
}

// A member of `object`, or null when it is missing (a missing key counts as null).
const Json& member(const Json& object, std::string_view key) {
  // Static because the function returns a reference, which must stay valid after the call.
  static const Json kNull;
  if (!object.is_object()) return kNull;
  auto found = object.find(key);
  return found == object.end() ? kNull : *found;
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Accepts a whole number whether the parser stored it as signed or unsigned. A negative number, a
// float such as 3.0 or a string gives none.
std::optional<std::uint64_t> exact_version(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return std::nullopt;
}

SyncError receipt_unverified() {
  return SyncError::other(
      "The account photo save receipt could not be verified. Reload it to check the result.");
}

}  // namespace

Status<SyncError> validate_png(std::string_view bytes) {
  const auto refused = [] {
    return fail(SyncError::other("Save a cropped 512 by 512 PNG photo no larger than 2 MiB."));
  };
  // 33 bytes are the signature (8) plus a whole IHDR chunk: length 4, type 4, data 13, CRC 4. This
  // test must come first, because the fixed offsets below, up to 28, are read without further
  // bounds checks.
  if (bytes.size() < 33 || bytes.size() > kMaxPhotoBytes) return refused();
  for (std::size_t i = 0; i < kPngSignature.size(); ++i) {
    if (byte_at(bytes, i) != kPngSignature[i]) return refused();
  }
  // The chunk length is at offset 8 and its type at 12, so the data starts at 16 with width, then
  // height.
  if (big_endian_u32(bytes, 8) != 13 || bytes.substr(12, 4) != "IHDR") return refused();
  if (big_endian_u32(bytes, 16) != kPhotoSide || big_endian_u32(bytes, 20) != kPhotoSide) return refused();
  const std::uint8_t depth = byte_at(bytes, 24);
  const std::uint8_t colour = byte_at(bytes, 25);
  if (depth != 8 || (colour != 2 && colour != 6)) return refused();
  // Compression method, filter method and interlace method, in that order.
  if (byte_at(bytes, 26) != 0 || byte_at(bytes, 27) != 0 || byte_at(bytes, 28) != 0) return refused();
  return Unit{};
}

SyncResult<VerifiedState> validate_state(const Json& state, std::string_view user_id) {
  const Json& owner = member(state, "user_id");
  if (!owner.is_string() || owner.get_ref<const std::string&>() != user_id) {
    return fail(SyncError::auth("The account photo belongs to a different account."));
  }
  // The limit itself is refused, so the highest version accepted is 9007199254740991.
  auto version = exact_version(member(state, "avatar_version"));
  if (!version || *version >= kVersionLimit)
    return fail(SyncError::other("The account photo version is invalid."));
  const Json& publication = member(state, "has_publication");
  if (!publication.is_boolean()) return fail(SyncError::other("The account photo receipt is invalid."));

  VerifiedState verified{*version, publication.get<bool>(), std::nullopt};
  const Json& url = member(state, "avatar_url");
  const Json& hash = member(state, "avatar_sha256");
  // No photo means that both the address and the hash are null; a hash without an address is
  // contradictory and is refused.
  if (url.is_null()) {
    if (!hash.is_null()) return fail(SyncError::other("The account photo receipt is invalid."));
    return verified;
  }
  // The path must match the version in the same answer byte for byte: version 7 allows only
  // "/auth/photo/image?v=7", so an absolute address or another version's path fails.
  if (!url.is_string() ||
      url.get_ref<const std::string&>() != std::string(kImagePath) + std::to_string(*version)) {
    return fail(SyncError::other("The account photo path could not be verified."));
  }
  if (!hash.is_string()) return fail(SyncError::other("The account photo hash is invalid."));
  const auto& digits = hash.get_ref<const std::string&>();
  if (digits.size() != 64) return fail(SyncError::other("The account photo hash is invalid."));
  // Upper and lower case digits are both accepted, but one spelling is kept, so equal hashes
  // compare equal as text.
  std::string lower;
  lower.reserve(digits.size());
  for (char c : digits) {
    if (!is_hex_digit(c)) return fail(SyncError::other("The account photo hash is invalid."));
    lower.push_back(ascii_lower(c));
  }
  verified.sha256 = std::move(lower);
  return verified;
}

SyncResult<VerifiedState> validate_receipt(const Json& receipt, std::string_view user_id,
                                           std::string_view request_id, std::uint64_t expected_version) {
  // The state fields sit at the top level of the receipt, beside `request_id` and the three flags,
  // so the same object is passed on whole.
  auto state = validate_state(receipt, user_id);
  if (!state) return state.failure();
  const Json& echoed = member(receipt, "request_id");
  if (!echoed.is_string() || echoed.get_ref<const std::string&>() != request_id)
    return fail(receipt_unverified());
  const Json& superseded = member(receipt, "superseded");
  if (!member(receipt, "replayed").is_boolean() || !superseded.is_boolean() ||
      !member(receipt, "publication_updated").is_boolean()) {
    return fail(receipt_unverified());
  }
  // Tested before the version, so that a superseded change gets this 409 whatever version the
  // receipt carries.
  if (superseded.get<bool>()) {
    return fail(
        SyncError::api(409, "avatar_superseded",
                       "Your account photo changed after this request. Reload it before making another "
                       "change."));
  }
  // The version after a change is one more than the one it was made against; a version with no
  // successor in 64 bits never matches.
  if (expected_version == UINT64_MAX || state->version != expected_version + 1) {
    return fail(SyncError::other(
        "The account photo save version could not be verified. Reload it to check the result."));
  }
  return state;
}

Status<SyncError> check_change(std::string_view request_id, std::uint64_t expected_version) {
  bool valid = request_id.size() >= 8 && request_id.size() <= 128 && expected_version < kVersionLimit;
  // One character outside the set makes the whole id invalid; an empty id skips the loop but has
  // already failed on its length.
  for (char c : request_id) {
    const bool allowed =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    valid = valid && allowed;
  }
  if (!valid) {
    return fail(
        SyncError::other("The account photo change could not be verified. Reload it before continuing."));
  }
  return Unit{};
}

std::string printable_header(const std::string* value) {
  if (value == nullptr) return {};
  // One bad byte drops the whole value rather than just that byte. The cast makes bytes from 0x80
  // up compare as large numbers, so they are refused, as is DEL (0x7F).
  for (char c : *value) {
    const auto byte = static_cast<unsigned char>(c);
    if (c != '\t' && (byte < 0x20 || byte > 0x7E)) return {};
  }
  return *value;
}

std::string media_type(const std::string* content_type) {
  std::string value = printable_header(content_type);
  // Without a ";" `find` gives npos and the whole value is kept. For example, " Image/PNG ; q=1"
  // is cut to " Image/PNG ", then trimmed and lowered to "image/png".
  value = value.substr(0, value.find(';'));
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  std::size_t begin = 0;
  std::size_t end = value.size();
  while (begin < end && blank(value[begin])) ++begin;
  while (end > begin && blank(value[end - 1])) --end;
  std::string type = value.substr(begin, end - begin);
  for (char& c : type) c = ascii_lower(c);
  return type;
}

std::string first_characters(std::string_view text, std::size_t limit) {
  std::size_t count = 0;
  std::size_t i = 0;
  // Each round takes one lead byte and its continuation bytes, so the cut never splits a
  // character. With limit 2, "aéb" (61 C3 A9 62) stops at i = 3 and gives "aé".
  while (i < text.size() && count < limit) {
    // Continuation bytes (10xxxxxx) belong to the scalar value their lead byte began.
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    ++count;
  }
  return std::string(text.substr(0, i));
}

}  // namespace noteloom::sync::account_photo
