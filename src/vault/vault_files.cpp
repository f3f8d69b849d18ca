#include "vault/vault_files.h"

#include "platform/placeholder.h"
#include "vault/vault_io.h"
#include "vault/vault_paths.h"

namespace noteloom::vault {
namespace fs = std::filesystem;

bool check_path_exists(const fs::path& vault, std::string_view relative) {
  auto resolved = resolve_vault_path(vault, relative);
  return resolved && status_readable(resolved->full);
}

Status<> write_binary_file(const fs::path& vault, std::string_view relative,
                           const std::vector<std::uint8_t>& bytes, platform::FileOps& ops) {
  auto target = resolve_user_path(vault, relative);
  if (!target) return fail("Failed to write file: " + path_refusal_text(target.error(), "file"));
  if (auto made = create_folders(target->full.parent_path()); !made) return made;
  const std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (auto written = replace_file(target->full, data, ops); !written) {
    return fail("Failed to write file: " + written.error());
  }
  return ok_status();
}

Result<std::string> read_index_content(const fs::path& page) {
  if (auto placeholder = platform::is_placeholder(page); placeholder && *placeholder) return std::string();
  auto text = read_text_file(page);
  if (!text) return fail(text.error().text);
  return std::move(*text);
}

}  // namespace noteloom::vault
