#include "vault/page_read.h"

#include <sys/stat.h>

#include <cerrno>
#include <thread>

#include "platform/placeholder.h"
#include "vault/frontmatter.h"
#include "vault/unicode_text.h"
#include "vault/vault_io.h"
#include "vault/vault_paths.h"

namespace noteloom::vault {
namespace fs = std::filesystem;
namespace {

constexpr const char* kPrefix = "Failed to read file: ";
constexpr const char* kMissing = "Failed to read file: file does not exist";
constexpr const char* kNotAFile = "Failed to read file: path is not a file";
constexpr const char* kStillPlaceholder =
    "Failed to read file: this file is stored as a cloud placeholder and is not downloaded locally yet.";
constexpr const char* kTimedOut =
    "Failed to read file: Linux timed out while opening this file. It is likely still a cloud placeholder. "
    "Free local disk space, download the file in the file manager, then try again.";

// True while the page's status can be read and it is still a placeholder.
bool still_placeholder(const fs::path& path) {
  auto placeholder = platform::is_placeholder(path);
  return placeholder && *placeholder;
}

// Runs the download program, then waits for the placeholder to become local. Returns the failure
// text when it does not.
std::optional<std::string> download_and_wait(const fs::path& path, const PlaceholderWait& wait) {
  const platform::PlaceholderDownload run = platform::download_placeholder(path);
  std::string detail;
  if (run.ran && run.exit_status != 0)
    detail = std::string(trim_unicode_space(to_utf8_lossy(run.error_output)));
  for (int read = 0; read < wait.status_reads; ++read) {
    if (!still_placeholder(path)) return std::nullopt;
    std::this_thread::sleep_for(wait.interval);
  }
  std::string text = kStillPlaceholder;
  if (!detail.empty()) text += " Linux said: " + detail;
  return text;
}

}  // namespace

Result<PageContent> read_page_blocking(const fs::path& vault, std::string_view page,
                                       const PlaceholderWait& wait) {
  auto resolved = resolve_user_path(vault, page);
  if (!resolved) return fail(std::string(kPrefix) + path_refusal_text(resolved.error(), "page"));
  const fs::path& full = resolved->full;
  struct stat info {};
  if (::stat(full.c_str(), &info) != 0) return fail(kMissing);
  if (!S_ISREG(info.st_mode)) return fail(kNotAFile);

  if (still_placeholder(full)) {
    if (auto failure = download_and_wait(full, wait)) return fail(std::move(*failure));
  }

  auto text = read_text_file(full, FinalLink::kRefuse);
  if (!text) {
    if (text.error().error_number == ETIMEDOUT) return fail(kTimedOut);
    return fail(std::string(kPrefix) + text.error().text);
  }
  PageContent content;
  content.path = std::string(page);
  content.frontmatter = parse_frontmatter(*text);
  content.content = std::move(*text);
  return content;
}

}  // namespace noteloom::vault
