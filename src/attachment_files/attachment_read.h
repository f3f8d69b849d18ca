// Reading an attachment's bytes for the in-app preview: from the vault, or, when the file has not
// been downloaded to this computer yet, from the linked vault's cloud copy (checked against the
// service's SHA-256 receipt). Neither path writes anything into the vault.
//
// Threading: both functions block; run read_local_attachment on the blocking pool and
// preview_cloud_attachment on a worker (it makes one cloud request).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "attachment_files/cloud_attachment_source.h"
#include "lib/json.h"
#include "lib/result.h"

namespace noteloom::attachment_files {

// The largest file a preview carries; a file of exactly this size is accepted.
inline constexpr std::uint64_t kPreviewLimit = 10 * 1024 * 1024;

// The text of a missing or not yet downloaded file; it starts the cloud fallback.
inline constexpr std::string_view kNotDownloaded = "This attachment has not downloaded yet";

// The bytes of `relative` inside `vault`, or the preview's failure text.
Result<std::string> read_local_attachment(const std::filesystem::path& vault, const std::string& relative);

// The bytes of `relative` from `cloud`'s copy (cloud_attachment_source() outside tests), decoded
// and checked against its receipt; failures are full texts, the source's as it gave them.
Result<std::string> preview_cloud_attachment(const CloudAttachmentSource& cloud,
                                             const std::string& vault_path, const std::string& relative);

// `path` split at "/", each segment form-encoded (a blank as "+"), joined with "/".
std::string form_encode_path(std::string_view path);

// {"content_base64", "mime_type"} for `bytes` read from `relative`.
Json preview_reply(const std::string& relative, std::string_view bytes);

}  // namespace noteloom::attachment_files
