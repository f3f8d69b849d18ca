#include "vault/settings_file.h"

#include "vault/vault_io.h"

namespace noteloom::vault {
namespace fs = std::filesystem;

Result<std::string> read_settings(const fs::path& vault) {
  const fs::path path = vault / "_meta" / "settings.json";
  if (!status_readable(path)) return std::string("{}");
  auto text = read_text_file(path);
  if (!text) return fail(text.error().text);
  return std::move(*text);
}

Status<> write_settings(const fs::path& vault, const std::string& settings_json) {
  if (auto made = create_folders(vault / "_meta"); !made) return made;
  return write_file(vault / "_meta" / "settings.json", settings_json);
}

}  // namespace noteloom::vault
