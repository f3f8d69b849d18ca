// Names and paths inside a vault: the hidden-name test of every directory walk, and the rule that
// turns a vault-relative path ("capture/README.md", "/" separators, no leading "/", the root is
// "") into a file-system path.
//
// Every operation that reaches the file system through a vault-relative path argument calls
// is_safe_relative_path() first and refuses the argument, touching nothing, when it is false.
#pragma once

#include <filesystem>
#include <string_view>

namespace noteloom::vault {

// True for a name beginning with "." (".git", ".trash", ".noteloom", the folder marker page) and
// for exactly "_meta" and "node_modules". Byte for byte, case-sensitive; "" is not hidden.
bool is_hidden(std::string_view name);

// False when `relative` is absolute or has a ".." component; such a path would name something
// outside the vault.
bool is_safe_relative_path(std::string_view relative);

// The vault directory joined with a vault-relative path. REQUIRES: is_safe_relative_path(relative).
std::filesystem::path join_vault_path(const std::filesystem::path& vault, std::string_view relative);

// True when a file written at `target` (inside `vault`) would land inside the vault: the deepest
// existing ancestor of `target`, and `target` itself when it is a symbolic link, resolve under the
// vault's canonical path. Used before writes, so a symbolic link inside the vault cannot carry a
// write outside it. False when the vault itself cannot be resolved.
bool write_stays_inside(const std::filesystem::path& vault, const std::filesystem::path& target);

}  // namespace noteloom::vault
