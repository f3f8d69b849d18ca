#include "vault/settings_file.h"

#include "vault/vault_io.h"
#include "vault/vault_paths.h"

namespace noteloom::vault {
namespace fs = std::filesystem;
namespace {

constexpr const char* kSettingsPath = "_meta/settings.json";

Result<fs::path> settings_path(const fs::path& vault) {
  auto resolved = resolve_vault_path(vault, kSettingsPath);
  if (!resolved) return fail(path_refusal_sentence(resolved.error(), "settings file"));
  return std::move(resolved->full);
}

}  // namespace

Result<std::string> read_settings(const fs::path& vault) {
  auto path = settings_path(vault);
  if (!path) return path.failure();
  if (!status_readable(*path)) return std::string("{}");
  auto text = read_text_file(*path, FinalLink::kRefuse);
  if (!text) return fail(text.error().text);
  return std::move(*text);
}

Status<> write_settings(const fs::path& vault, const std::string& settings_json, platform::FileOps& ops) {
  auto path = settings_path(vault);
  if (!path) return path.failure();
  if (auto made = create_folders(path->parent_path()); !made) return made;
  return replace_file(*path, settings_json, ops);
}

}  // namespace noteloom::vault
