#include "vault/vault_paths.h"

#include <optional>
#include <system_error>

namespace noteloom::vault {
namespace fs = std::filesystem;

bool is_hidden(std::string_view name) {
  if (name.empty()) return false;
  return name.front() == '.' || name == "_meta" || name == "node_modules";
}

bool is_safe_relative_path(std::string_view relative) {
  const fs::path path{std::string(relative)};
  if (path.has_root_directory() || path.has_root_name()) return false;
  for (const auto& component : path) {
    if (component == "..") return false;
  }
  return true;
}

fs::path join_vault_path(const fs::path& vault, std::string_view relative) {
  if (relative.empty()) return vault;
  return vault / fs::path(std::string(relative));
}

namespace {

// `inner` lies at or below `outer`, comparing whole components.
bool is_within(const fs::path& outer, const fs::path& inner) {
  auto o = outer.begin();
  auto i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator of `outer`
    if (i == inner.end() || *o != *i) return false;
  }
  return true;
}

// Where `path` really points: a symbolic link at the end is followed (dangling links included,
// since a write would create their target), the rest resolved as far as it exists.
std::optional<fs::path> resolve_for_write(fs::path path) {
  std::error_code ec;
  for (int hops = 0; hops < 40; ++hops) {
    const auto status = fs::symlink_status(path, ec);
    if (ec || !fs::is_symlink(status)) {
      fs::path resolved = fs::weakly_canonical(path, ec);
      if (ec) return std::nullopt;
      return resolved;
    }
    fs::path link = fs::read_symlink(path, ec);
    if (ec) return std::nullopt;
    path = link.is_absolute() ? link : path.parent_path() / link;
  }
  return std::nullopt;  // a loop of links
}

}  // namespace

bool write_stays_inside(const fs::path& vault, const fs::path& target) {
  std::error_code ec;
  const fs::path root = fs::canonical(vault, ec);
  if (ec) return false;
  const auto resolved = resolve_for_write(target);
  return resolved && is_within(root, *resolved);
}

}  // namespace noteloom::vault
