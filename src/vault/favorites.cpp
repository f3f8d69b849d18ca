#include "vault/favorites.h"

#include <algorithm>

#include "lib/bounded_json.h"
#include "lib/json.h"
#include "vault/vault_io.h"
#include "vault/vault_paths.h"

namespace noteloom::vault {
namespace fs = std::filesystem;
namespace {

Result<fs::path> favorites_path(const fs::path& vault) {
  auto resolved = resolve_vault_path(vault, "_meta/favorites.json");
  if (!resolved) return fail(path_refusal_sentence(resolved.error(), "favourites file"));
  return std::move(resolved->full);
}

std::vector<std::string> parse_list(const std::string& text) {
  auto read = parse_bounded_json(text);
  const Json parsed = read ? std::move(*read) : Json();
  if (!parsed.is_array()) return {};
  std::vector<std::string> list;
  list.reserve(parsed.size());
  for (const auto& item : parsed) {
    if (!item.is_string()) return {};
    list.push_back(item.get<std::string>());
  }
  return list;
}

Status<> write_list(const fs::path& vault, const std::vector<std::string>& favorites,
                    platform::FileOps& ops) {
  auto path = favorites_path(vault);
  if (!path) return path.failure();
  if (auto made = create_folders(path->parent_path()); !made) return made;
  return replace_file(*path, favorites_file_text(favorites), ops);
}

}  // namespace

std::string favorites_file_text(const std::vector<std::string>& favorites) {
  return Json(favorites).dump(2, ' ', /*ensure_ascii=*/false);
}

Result<std::vector<std::string>> get_favorites(const fs::path& vault) {
  auto path = favorites_path(vault);
  if (!path) return path.failure();
  if (!status_readable(*path)) return std::vector<std::string>{};
  auto text = read_text_file(*path, FinalLink::kRefuse);
  if (!text) return fail(text.error().text);
  return parse_list(*text);
}

Status<> set_favorites(const fs::path& vault, const std::vector<std::string>& favorites,
                       platform::FileOps& ops) {
  return write_list(vault, favorites, ops);
}

Result<bool> toggle_favorite(const fs::path& vault, const std::string& page, platform::FileOps& ops) {
  auto list = get_favorites(vault);
  if (!list) return list.failure();
  auto found = std::find(list->begin(), list->end(), page);
  const bool now_favorite = found == list->end();
  if (now_favorite) {
    list->push_back(page);
  } else {
    list->erase(found);
  }
  if (auto written = write_list(vault, *list, ops); !written) return written.failure();
  return now_favorite;
}

}  // namespace noteloom::vault
