// The checks of the account photo service: what a photo going out must be, and what a photo state,
// a change receipt and a downloaded image coming back must be before anything is shown.
//
// Pure functions: no request, no file, no clock. Every failure is the SyncError the commands
// answer with, so the texts here are the ones the web UI shows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/json.h"
#include "sync/api/sync_error.h"

namespace noteloom::sync::account_photo {

// Versions travel through the web UI as JavaScript numbers: every one must be exact there.
inline constexpr std::uint64_t kVersionLimit = 1ull << 53;  // exclusive
inline constexpr std::size_t kMaxPhotoBytes = 2 * 1024 * 1024;
inline constexpr std::size_t kMaxPhotoBase64Bytes = 2'796'204;  // the Base64 length of kMaxPhotoBytes

// A photo state with its checks passed. `sha256` is in lower case; none when there is no photo.
struct VerifiedState {
  std::uint64_t version = 0;
  bool has_publication = false;
  std::optional<std::string> sha256;
};

// A cropped photo: a PNG whose header says 512 by 512, 8-bit RGB or RGBA, not interlaced, of 33
// bytes to 2 MiB. Nothing past the header is decoded.
Status<SyncError> validate_png(std::string_view bytes);

// A GET /auth/photo answer (or the state part of a receipt) for the account `user_id`.
SyncResult<VerifiedState> validate_state(const Json& state, std::string_view user_id);

// A PUT or DELETE receipt of the change `request_id` made against `expected_version`.
SyncResult<VerifiedState> validate_receipt(const Json& receipt, std::string_view user_id,
                                           std::string_view request_id, std::uint64_t expected_version);

// The change guard of a save or removal: a request id of 8 to 128 letters, digits, "-" and "_",
// and a version a JavaScript number holds exactly.
Status<SyncError> check_change(std::string_view request_id, std::uint64_t expected_version);

// The media type of a Content-Type value: the part before ";", trimmed, ASCII letters in lower
// case. A value holding a byte outside printable ASCII (tab aside) counts as absent.
std::string media_type(const std::string* content_type);

// A header value that holds only printable ASCII and tabs, else the empty text.
std::string printable_header(const std::string* value);

// The first `limit` Unicode scalar values of UTF-8 `text`.
std::string first_characters(std::string_view text, std::size_t limit);

}  // namespace noteloom::sync::account_photo
