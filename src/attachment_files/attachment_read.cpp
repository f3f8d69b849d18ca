// The preview read of an attachment with its cloud fallback; see attachment_read.h.
#include "attachment_files/attachment_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "attachment_files/attachment_paths.h"
#include "lib/base64.h"
#include "lib/sha256_hex.h"
#include "platform/file_ops.h"
#include "platform/placeholder.h"
#include "platform/unique_fd.h"

namespace noteloom::attachment_files {
namespace fs = std::filesystem;

namespace {

const char kTooLarge[] = "This file is too large for the preview. Open it in another app.";

// Refuses empty, "\", absolute and ".." or root components; a "." component is allowed.
bool acceptable_preview_path(const std::string& relative) {
  if (relative.empty() || relative.find('\\') != std::string::npos || relative.front() == '/') return false;
  for (const auto& part : fs::path(relative)) {
    if (part == ".." || part.has_root_path()) return false;
  }
  return true;
}

}  // namespace

std::string form_encode_path(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : path) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '/' || (b < 128 && std::isalnum(b)) || c == '*' || c == '-' || c == '.' || c == '_') {
      out += c;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

Json preview_reply(const std::string& relative, std::string_view bytes) {
  return Json{{"content_base64", base64_encode(bytes)}, {"mime_type", mime(relative)}};
}

Result<std::string> read_local_attachment(const fs::path& vault, const std::string& relative) {
  if (!acceptable_preview_path(relative)) return fail("Invalid attachment path");
  std::error_code ec;
  const fs::path root = fs::canonical(vault, ec);
  if (ec) return fail("The vault is unavailable");
  const fs::path target = fs::canonical(vault / relative, ec);
  if (ec) return fail(std::string(kNotDownloaded));
  const auto rel = target.lexically_relative(root);
  if (rel.empty() || *rel.begin() == "..") return fail("Attachment is outside this vault");

  struct stat info {};
  if (::stat(target.c_str(), &info) != 0) return fail(platform::os_error_text(errno));
  if (!S_ISREG(info.st_mode)) return fail("Select a file to preview");
  auto placeholder = platform::is_placeholder(target);
  if (placeholder && *placeholder) return fail(std::string(kNotDownloaded));
  if (static_cast<std::uint64_t>(info.st_size) > kPreviewLimit) return fail(kTooLarge);

  const platform::UniqueFd fd(::open(target.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return fail(platform::os_error_text(errno));
  std::string bytes;
  char buffer[64 * 1024];
  for (;;) {
    const std::size_t want = std::min<std::size_t>(sizeof buffer, kPreviewLimit + 1 - bytes.size());
    if (want == 0) break;
    const ssize_t got = ::read(fd.get(), buffer, want);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(platform::os_error_text(errno));
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  if (bytes.size() > kPreviewLimit) return fail(kTooLarge);
  return bytes;
}

Result<std::string> preview_cloud_attachment(const CloudAttachmentSource& cloud,
                                             const std::string& vault_path, const std::string& relative) {
  auto file = cloud.fetch(vault_path, form_encode_path(relative));
  if (!file) return file.failure();
  auto bytes = base64_decode(file->content_base64);
  if (!bytes) return fail("The saved file could not be decoded");
  if (bytes->size() > kPreviewLimit) return fail("This file is too large for the preview");
  if (sha256_hex(*bytes) != file->content_hash) {
    return fail("The saved file did not match its verification receipt");
  }
  return std::move(*bytes);
}

}  // namespace noteloom::attachment_files
