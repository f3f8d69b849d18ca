// SyncError: the one error of the cloud side (cloud client, sync engine and state, journal,
// document formats, account and session commands).
//
// It never crosses the IPC boundary as a structure: commands send display_text(), and the web UI
// reads everything it needs (a lost sign-in, the service's error code, the sentence to show)
// from that text alone, so the texts below are a contract.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

#include "lib/result.h"

namespace noteloom::sync {

enum class SyncErrorKind : std::uint8_t {
  kNotConnected = 0,
  kAuth,
  kHttp,
  kSqlite,
  kIo,
  kKeychain,
  kDecode,
  kApi,
  kConflict,
  kInvalidPath,
  kOther,
};

class SyncError {
 public:
  static SyncError not_connected() { return SyncError(SyncErrorKind::kNotConnected); }
  static SyncError auth(std::string text) { return SyncError(SyncErrorKind::kAuth, std::move(text)); }
  // `text` is the HTTP client's description, e.g. "error sending request for url (https://…)".
  static SyncError http(std::string text) { return SyncError(SyncErrorKind::kHttp, std::move(text)); }
  static SyncError sqlite(std::string text) { return SyncError(SyncErrorKind::kSqlite, std::move(text)); }
  // `text` is the system's description, already followed by " (os error N)" where there is one.
  static SyncError io(std::string text) { return SyncError(SyncErrorKind::kIo, std::move(text)); }
  static SyncError io(const std::error_code& ec);
  static SyncError keychain(std::string text) { return SyncError(SyncErrorKind::kKeychain, std::move(text)); }
  static SyncError decode(std::string text) { return SyncError(SyncErrorKind::kDecode, std::move(text)); }
  static SyncError api(std::uint16_t status, std::string code, std::string message);
  static SyncError conflict(std::string path, std::optional<std::string> expected,
                            std::optional<std::string> current);
  static SyncError invalid_path(std::string text) {
    return SyncError(SyncErrorKind::kInvalidPath, std::move(text));
  }
  static SyncError other(std::string text) { return SyncError(SyncErrorKind::kOther, std::move(text)); }
  // Downloaded bytes that do not match their announced size or hash, shown as an Other error:
  // unlike the other Other errors, another try may bring them whole.
  static SyncError integrity(std::string text) {
    SyncError e(SyncErrorKind::kOther, std::move(text));
    e.failed_integrity_ = true;
    return e;
  }

  SyncErrorKind kind() const { return kind_; }
  // The carried text (Auth, Http, Sqlite, Io, Keychain, Decode, InvalidPath, Other) or the API message.
  const std::string& text() const { return text_; }
  std::uint16_t status() const { return status_; }
  const std::string& code() const { return code_; }
  const std::string& path() const { return path_; }
  const std::optional<std::string>& expected() const { return expected_; }
  const std::optional<std::string>& current() const { return current_; }
  // Whether integrity() made it.
  bool failed_integrity() const { return failed_integrity_; }
  // A caller that knows the conflicting path sets it before passing the error on.
  void set_path(std::string path) { path_ = std::move(path); }

  // The text the web UI receives.
  std::string display_text() const;

 private:
  explicit SyncError(SyncErrorKind kind, std::string text = {}) : kind_(kind), text_(std::move(text)) {}

  SyncErrorKind kind_;
  std::string text_;
  std::uint16_t status_ = 0;
  std::string code_;
  std::string path_;
  std::optional<std::string> expected_;
  std::optional<std::string> current_;
  bool failed_integrity_ = false;
};

template <typename T>
using SyncResult = Result<T, SyncError>;
using SyncStatus = Status<SyncError>;

}  // namespace noteloom::sync
