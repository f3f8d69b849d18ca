// Opening a vault: the folder tree the sidebar shows.
//
// The tree holds every visible folder (recursively, symbolic links to folders followed) and, in
// each, its ".md" pages; below "_assets" it holds every file. Hidden names (is_hidden) are left
// out together with everything below them. Folders come first, then files, each sorted by name
// byte for byte (upper case before lower case, no locale).
//
// Runs on the blocking pool; lists folders on several threads (`threads`; the result never
// depends on how many); reads no file contents; holds nothing between calls.
#pragma once

#include <filesystem>
#include <string>

#include "lib/result.h"
#include "vault/queries/vault_walk.h"
#include "vault/vault_records.h"

namespace noteloom::vault {

// The tree of the vault, or "Path does not exist or is not a directory".
Result<VaultNode> open_vault_blocking(const std::filesystem::path& vault, ScanThreads threads = {});

// The same tree as the JSON text of the reply: byte for byte what serialising
// to_json(*open_vault_blocking(vault)) gives (keys in the serialiser's order, invalid UTF-8
// replaced), written without building the records. Same error.
Result<std::string> open_vault_json_text(const std::filesystem::path& vault, ScanThreads threads = {});

// The node of `folder` (normally the vault or a folder below it) with paths relative to `vault`.
// Never fails: a folder that cannot be listed has no children, an unreadable entry is skipped,
// a symbolic link that leads out of the vault or nowhere is left out, and a symbolic link that
// leads back to one of its own ancestor folders is left out, so the walk always ends.
VaultNode build_tree(const std::filesystem::path& folder, const std::filesystem::path& vault,
                     ScanThreads threads = {});

}  // namespace noteloom::vault
