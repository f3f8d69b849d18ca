// Sync scope and path helpers; see sync_scope.h.
#include "sync/engine/sync_scope.h"

#include <chrono>
#include <string>

#include "lib/unicode_lower.h"
#include "vault/vault_paths.h"

namespace noteloom::sync {
namespace {

constexpr std::string_view kAssetsPrefix = "_assets/";

bool any_component_excluded(std::string_view path) {
  std::size_t start = 0;
  // The loop also runs when start equals path.size(), so an empty path or one ending in "/" yields
  // an empty component, which matches no excluded name. "a/.git/x" gives "a", then ".git", and
  // stops there with true.
  while (start <= path.size()) {
    const std::size_t end = path.find('/', start);
    const std::string_view component =
        path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (is_excluded_name(component)) return true;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return false;
}

std::string_view file_name_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool is_markdown_path(std::string_view path) {
  return !path.starts_with(kAssetsPrefix) && path.size() >= 3 && path.ends_with(".md");
}

bool is_excluded_name(std::string_view component) {
  return component == ".git" || component == "node_modules" || component == ".noteloom" ||
         component == ".DS_Store";
}

bool is_transfer_temporary(std::string_view file_name) {
  return file_name.starts_with(".noteloom-") && file_name.ends_with(".partial");
}

bool in_sync_scope(std::string_view path) {
  if (any_component_excluded(path)) return false;
  if (is_transfer_temporary(file_name_of(path))) return false;
  if (!path.starts_with(kAssetsPrefix) && !path.ends_with(".md")) return false;
  // The whole path is searched, not just the file name, so a folder whose name holds ".conflict-"
  // takes everything below it out of sync.
  return path.find(".conflict-") == std::string_view::npos;
}

bool keys_faithfully(std::string_view name) {
  return name.find('\\') == std::string_view::npos && is_valid_utf8(name);
}

std::int64_t mtime_ms(const struct stat& info) {
  if (info.st_mtim.tv_sec < 0) return 0;
  // Nanoseconds are cut down to whole milliseconds, not rounded: 5 s and 250,999,999 ns give 5250.
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000;
}

std::int64_t file_mtime_ms(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return mtime_ms(info);
}

std::int64_t settled_mtime_ms(std::int64_t mtime) {
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  // A time 1999 ms old gives 0, one exactly 2000 ms old is kept, and one ahead of the clock gives
  // 0.
  return mtime > now - kMtimeSettleMs ? 0 : mtime;
}

SyncStatus check_cloud_path(const std::filesystem::path& vault_root, std::string_view path) {
  const auto refuse = [&] { return fail(SyncError::invalid_path(std::string(path))); };
  // ".." is looked for anywhere in the text, so a name such as "a..b.md" is refused along with
  // real parent components.
  if (path.empty() || path.front() == '/' || path.find("..") != std::string_view::npos) return refuse();
  if (path.find('\0') != std::string_view::npos || !keys_faithfully(path)) return refuse();
  // These tests restate the rules of in_sync_scope instead of calling it, because the
  // page-or-attachment rule must not apply here. A path rule added there has to be added here as
  // well.
  if (any_component_excluded(path) || is_transfer_temporary(file_name_of(path)) ||
      path.find(".conflict-") != std::string_view::npos) {
    return refuse();
  }
  // The resolver replaces every link on the way; a path that comes back different went through one
  // (or held an empty or "." component).
  auto resolved = vault::resolve_user_path(vault_root, path, vault::LastComponent::kAsIs);
  if (!resolved || resolved->relative != path) return refuse();
  return Unit{};
}

}  // namespace noteloom::sync
