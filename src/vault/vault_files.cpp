#include "vault/vault_files.h"

#include "platform/placeholder.h"
#include "vault/vault_io.h"
#include "vault/vault_paths.h"

namespace noteloom::vault {
namespace fs = std::filesystem;

bool check_path_exists(const fs::path& vault, std::string_view relative) {
  if (!is_safe_relative_path(relative)) return false;
  return status_readable(join_vault_path(vault, relative));
}

Status<> write_binary_file(const fs::path& vault, std::string_view relative, const std::vector<std::uint8_t>& bytes) {
  if (!is_safe_relative_path(relative)) {
    return fail("Failed to write file: the file path must be inside the vault, without \"..\".");
  }
  const fs::path target = join_vault_path(vault, relative);
  if (!write_stays_inside(vault, target)) {
    return fail("Failed to write file: the file would lie outside the vault through a symbolic link.");
  }
  if (target.has_parent_path()) {
    if (auto made = create_folders(target.parent_path()); !made) return made;
  }
  const std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (auto written = write_file(target, data); !written) return fail("Failed to write file: " + written.error());
  return ok_status();
}

Result<std::string> read_index_content(const fs::path& page) {
  if (auto placeholder = platform::is_placeholder(page); placeholder && *placeholder) return std::string();
  auto text = read_text_file(page);
  if (!text) return fail(text.error().text);
  return std::move(*text);
}

}  // namespace noteloom::vault
