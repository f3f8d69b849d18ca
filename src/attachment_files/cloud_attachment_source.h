// What attachments need from the signed-in account: a file's cloud copy for the preview of an
// attachment not yet downloaded, and the account check around saving an original. The sync layer
// implements this and installs it when the process starts, so attachments include nothing of
// sync's. Until a source is installed, every call fails the way it does for a signed-out user.
//
//   auto file = cloud_attachment_source().fetch(vault, form_encode_path("_assets/a b.png"));
//   if (!file) return file.failure();
//
// Failures are the full texts the web UI shows. Threading: every call blocks (file-system calls,
// one cloud request); call from a worker thread. Implementations are safe to call from any thread.
#pragma once

#include <string>
#include <string_view>

#include "lib/result.h"

namespace noteloom::attachment_files {

// The text of every call while nobody is signed in; the sync layer's own text for that state.
inline constexpr std::string_view kNotSignedIn = "not connected to NoteLoom";

// A file as the cloud keeps it: its bytes in base64 and the service's SHA-256 receipt (hex),
// both unchecked.
struct CloudFile {
  std::string content_base64;
  std::string content_hash;
};

class CloudAttachmentSource {
 public:
  virtual ~CloudAttachmentSource() = default;

  // The cloud copy of the file at `encoded_path` (vault-relative, already form-encoded segment by
  // segment and sent as given), when `vault_path` is the signed-in session's linked vault.
  virtual Result<CloudFile> fetch(const std::string& vault_path, const std::string& encoded_path) const = 0;

  // Succeeds when `expected_actor` is the signed-in account (byte for byte) and `vault_path` its
  // linked vault.
  virtual Status<> check_account(const std::string& vault_path, const std::string& expected_actor) const = 0;
};

// The installed source, or signed_out_cloud_source().
const CloudAttachmentSource& cloud_attachment_source();

// The source of a process without a cloud: every call fails with kNotSignedIn.
const CloudAttachmentSource& signed_out_cloud_source();

// Installs a source for the life of the process; declared as a static object by the layer that
// implements it. The source must outlive every call.
class CloudAttachmentSourceRegistration {
 public:
  explicit CloudAttachmentSourceRegistration(const CloudAttachmentSource& source);
};

}  // namespace noteloom::attachment_files
