#include "sync/api/sync_error.h"

#include <cstdio>

#include "platform/file_ops.h"

namespace noteloom::sync {
namespace {

// Renders an optional hash as None or Some("…") with quotes, backslashes and control characters
// escaped, so a hostile value can never break the line it is written on.
std::string render_optional(const std::optional<std::string>& value) {
  if (!value) return "None";
  std::string out = "Some(\"";
  for (unsigned char c : *value) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += "\")";
  return out;
}

}  // namespace

SyncError SyncError::io(const std::error_code& ec) { return io(platform::os_error_text(ec)); }

SyncError SyncError::api(std::uint16_t status, std::string code, std::string message) {
  SyncError e(SyncErrorKind::kApi, std::move(message));
  e.status_ = status;
  e.code_ = std::move(code);
  return e;
}

SyncError SyncError::conflict(std::string path, std::optional<std::string> expected,
                              std::optional<std::string> current) {
  SyncError e(SyncErrorKind::kConflict);
  e.path_ = std::move(path);
  e.expected_ = std::move(expected);
  e.current_ = std::move(current);
  return e;
}

std::string SyncError::display_text() const {
  switch (kind_) {
    case SyncErrorKind::kNotConnected:
      return "not connected to NoteLoom";
    case SyncErrorKind::kAuth:
      return "authentication failed: " + text_;
    case SyncErrorKind::kHttp:
      return "http error: " + text_;
    case SyncErrorKind::kSqlite:
      return "sqlite error: " + text_;
    case SyncErrorKind::kIo:
      return "io error: " + text_;
    case SyncErrorKind::kKeychain:
      return "keychain error: " + text_;
    case SyncErrorKind::kDecode:
      return "json error: " + text_;
    case SyncErrorKind::kApi:
      return "api error: " + std::to_string(status_) + " " + code_ + ": " + text_;
    case SyncErrorKind::kConflict:
      return "conflict on " + path_ + ": expected=" + render_optional(expected_) +
             " current=" + render_optional(current_);
    case SyncErrorKind::kInvalidPath:
      return "invalid path: " + text_;
    case SyncErrorKind::kOther:
      return "other: " + text_;
  }
  return "other: " + text_;
}

}  // namespace noteloom::sync
