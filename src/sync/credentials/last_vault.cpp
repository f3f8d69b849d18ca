#include "sync/credentials/last_vault.h"

#include <cstdlib>
#include <system_error>

#include "lib/unicode_lower.h"
#include "platform/data_dirs.h"
#include "platform/file_ops.h"
#include "platform/text_file.h"

namespace noteloom::sync {
namespace {

namespace fs = std::filesystem;

bool metadata_readable(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  return !ec && status.type() != fs::file_type::not_found;
}

}  // namespace

SyncResult<fs::path> last_vault_file() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || !is_valid_utf8(home)) return fail(SyncError::other("no HOME"));
  const fs::path folder = platform::user_data_dir();
  // user_data_dir() creates the folder best effort; repeat it to learn why it failed.
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(SyncError::io(ec));
  return folder / "last_vault.txt";
}

SyncResult<std::optional<std::string>> read_last_vault_path() {
  auto file = last_vault_file();
  if (!file) return file.failure();
  if (!metadata_readable(*file)) return std::optional<std::string>{};
  auto text = platform::read_text_file(*file);
  if (!text) return fail(SyncError::io(text.error()));
  const std::string path(platform::trim_ascii_whitespace(*text));
  if (path.empty() || !metadata_readable(path)) return std::optional<std::string>{};
  return std::optional<std::string>(path);
}

Status<SyncError> write_last_vault_path(const std::string& vault_path) {
  auto file = last_vault_file();
  if (!file) return file.failure();
  auto written = platform::default_file_ops().write_file_atomic(
      *file, std::span(reinterpret_cast<const std::uint8_t*>(vault_path.data()), vault_path.size()), 0600);
  if (!written) return fail(SyncError::io(written.error()));
  return Unit{};
}

Status<SyncError> clear_last_vault_path() {
  auto file = last_vault_file();
  if (!file) return file.failure();
  if (!metadata_readable(*file)) return Unit{};
  std::error_code ec;
  if (!fs::remove(*file, ec) && ec) return fail(SyncError::io(ec));
  return Unit{};
}

}  // namespace noteloom::sync
