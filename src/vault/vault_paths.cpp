#include "vault/vault_paths.h"

#include <sys/stat.h>

#include <optional>
#include <system_error>
#include <vector>

namespace noteloom::vault {
namespace fs = std::filesystem;
namespace {

// Where the symbolic link `link` leads: resolved in full when its target exists; for a dangling
// link, where a write through it would create the file. Empty for a loop of links or an
// unreadable link.
std::optional<fs::path> follow_link(const fs::path& link) {
  std::error_code ec;
  fs::path resolved = fs::canonical(link, ec);
  if (!ec) return resolved;
  fs::path path = link;
  for (int hops = 0; hops < 40; ++hops) {
    const auto status = fs::symlink_status(path, ec);
    if (ec || !fs::is_symlink(status)) {
      resolved = fs::weakly_canonical(path, ec);
      if (ec) return std::nullopt;
      return resolved;
    }
    const fs::path target = fs::read_symlink(path, ec);
    if (ec) return std::nullopt;
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return std::nullopt;
}

std::string capitalised(std::string text) {
  if (!text.empty() && text.front() >= 'a' && text.front() <= 'z')
    text.front() = static_cast<char>(text.front() - 32);
  return text;
}

}  // namespace

bool is_hidden(std::string_view name) {
  if (name.empty()) return false;
  return name.front() == '.' || name == "_meta" || name == "node_modules";
}

std::vector<std::string> path_components(const fs::path& path) {
  std::vector<std::string> out;
  for (const auto& piece : path) {
    const std::string& text = piece.native();
    if (text.empty() || (text == "." && !out.empty())) continue;
    out.push_back(text);
  }
  return out;
}

bool is_safe_relative_path(std::string_view relative) {
  if (relative.find('\0') != std::string_view::npos) return false;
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

Result<VaultPath, PathRefusal> resolve_vault_path(const fs::path& vault, std::string_view relative,
                                                  LastComponent last) {
  if (relative.find('\0') != std::string_view::npos) return fail(PathRefusal::kNul);
  if (!is_safe_relative_path(relative)) return fail(PathRefusal::kUnsafe);
  std::error_code ec;
  const fs::path root = fs::canonical(vault, ec);
  if (ec) return fail(PathRefusal::kNoVault);

  std::vector<fs::path> components;
  for (const auto& component : fs::path(std::string(relative))) {
    if (!component.empty() && component != ".") components.push_back(component);
  }
  fs::path current = root;
  bool exists = true;  // every component so far exists, so the next one may be a link
  for (std::size_t i = 0; i < components.size(); ++i) {
    fs::path next = current / components[i];
    const bool as_is = last == LastComponent::kAsIs && i + 1 == components.size();
    struct stat info {};
    if (as_is || !exists || ::lstat(next.c_str(), &info) != 0) {
      // Taken as it is, or missing (or not reachable): a write creates it; nothing below it can be
      // a link yet.
      exists = false;
      current = std::move(next);
      continue;
    }
    if (S_ISLNK(info.st_mode)) {
      auto target = follow_link(next);
      if (!target || !path_is_within(root, *target)) return fail(PathRefusal::kOutside);
      current = std::move(*target);
    } else {
      current = std::move(next);
    }
  }
  VaultPath result;
  fs::path below = current.lexically_relative(root);
  result.relative = below == "." ? std::string() : below.generic_string();
  result.full = std::move(current);
  return result;
}

Result<VaultPath, PathRefusal> resolve_user_path(const fs::path& vault, std::string_view relative,
                                                 LastComponent last) {
  auto resolved = resolve_vault_path(vault, relative, last);
  if (resolved && is_app_state_path(resolved->relative)) return fail(PathRefusal::kAppState);
  return resolved;
}

bool is_app_state_path(std::string_view relative) {
  const std::string_view first = relative.substr(0, relative.find('/'));
  if (first == ".noteloom") return true;
  return relative == "_meta" || relative == "_meta/settings.json" || relative == "_meta/favorites.json";
}

std::string path_refusal_text(PathRefusal refusal, std::string_view noun) {
  const std::string item(noun);
  switch (refusal) {
    case PathRefusal::kUnsafe:
      return "the " + item + " path must be inside the vault, without \"..\".";
    case PathRefusal::kNul:
      return "the " + item + " path must not contain a NUL character.";
    case PathRefusal::kOutside:
      return "the " + item + " would lie outside the vault through a symbolic link.";
    case PathRefusal::kNoVault:
      return "the vault folder does not exist or cannot be read.";
    case PathRefusal::kAppState:
      return "the " + item + " path names NoteLoom's own state, which only NoteLoom's own commands change.";
  }
  return "the " + item + " path is not valid.";
}

std::string path_refusal_sentence(PathRefusal refusal, std::string_view noun) {
  return capitalised(path_refusal_text(refusal, noun));
}

}  // namespace noteloom::vault
