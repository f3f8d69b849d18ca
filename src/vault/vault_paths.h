// Names and paths inside a vault: the hidden-name test of every directory walk, and the one rule
// that turns a vault-relative path ("capture/README.md", "/" separators, no leading "/", the root
// is "") into a file-system path.
//
// Every operation that reaches the file system through a vault-relative path argument resolves it
// with resolve_vault_path() and refuses the argument, touching nothing, when that fails:
//
//   auto resolved = resolve_vault_path(vault, "notes/a.md");
//   if (!resolved) return fail("Failed to write file: " + path_refusal_text(resolved.error(), "file"));
//   write(resolved->full);
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"
#include "platform/file_scope.h"

namespace noteloom::vault {

// True for a name beginning with "." (".git", ".trash", ".noteloom", the folder marker page) and
// for exactly "_meta" and "node_modules". Byte for byte, case-sensitive; "" is not hidden.
bool is_hidden(std::string_view name);

// False when `relative` is absolute, has a ".." component or holds a NUL byte; such a path would
// name something outside the vault (a NUL would cut the name short at the system call).
bool is_safe_relative_path(std::string_view relative);

// The path's components with empty pieces and "." pieces after the first dropped, the way a path
// split normalises them: "/a//./b/" gives "/", "a", "b".
std::vector<std::string> path_components(const std::filesystem::path& path);

// The vault directory joined with a vault-relative path. REQUIRES: is_safe_relative_path(relative).
std::filesystem::path join_vault_path(const std::filesystem::path& vault, std::string_view relative);

// Why a vault-relative path was refused.
enum class PathRefusal {
  kUnsafe,    // absolute, or a ".." component
  kNul,       // holds a NUL byte
  kOutside,   // a component is a symbolic link that leads outside the vault
  kNoVault,   // the vault directory itself cannot be resolved
  kAppState,  // names the app's own state (".noteloom/…", "_meta/settings.json", …)
};

// Whether the last component of a path is followed when it is a symbolic link. Operations on the
// entry itself (delete, rename, trash) take it as it is; reads and writes of contents follow it.
enum class LastComponent { kFollow, kAsIs };

// A path that resolve_vault_path accepted.
struct VaultPath {
  // The canonical vault directory joined with `relative`.
  std::filesystem::path full;
  // The path below the canonical vault with every symbolic link that exists replaced by where it
  // leads ("" for the vault itself). Components that do not exist yet are kept as given.
  std::string relative;
};

// The one resolution of a vault-relative path argument. Refuses NUL, absolute paths and ".."
// before touching anything; then follows each existing component that is a symbolic link (a
// dangling link at the end included, since a write would create its target) and refuses the path
// when one leads outside the vault. Links that stay inside keep working. The result has no
// symbolic link left in any existing component (but the last with LastComponent::kAsIs), so it
// can be opened with O_NOFOLLOW.
Result<VaultPath, PathRefusal> resolve_vault_path(const std::filesystem::path& vault,
                                                  std::string_view relative,
                                                  LastComponent last = LastComponent::kFollow);

// The same, and also refuses the app's own state (see is_app_state_path): for page and folder
// commands, which must never act on those files.
Result<VaultPath, PathRefusal> resolve_user_path(const std::filesystem::path& vault,
                                                 std::string_view relative,
                                                 LastComponent last = LastComponent::kFollow);

// True for the files and folders only the app's own commands may change: ".noteloom" and all
// below it, the "_meta" folder itself, "_meta/settings.json" and "_meta/favorites.json".
// `relative` is a resolved path (VaultPath::relative).
bool is_app_state_path(std::string_view relative);

// The refusal as a clause to follow an operation's prefix, naming the item as `noun` ("page",
// "folder", "file"): "the page would lie outside the vault through a symbolic link."
std::string path_refusal_text(PathRefusal refusal, std::string_view noun);

// The refusal as a sentence of its own: "The page would lie outside the vault through a symbolic
// link."
std::string path_refusal_sentence(PathRefusal refusal, std::string_view noun);

using platform::path_is_within;

}  // namespace noteloom::vault
