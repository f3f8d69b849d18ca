// Creating a vault (its "capture" inbox and "_meta" folder with two seeded pages) and renaming
// the vault folder.
//
// Synchronous commands on the main thread; no locks, nothing cached.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace noteloom::vault {

// Creates "capture" and "_meta" (with the vault folder and any missing ancestors) and seeds
// "capture/README.md" and "_meta/schema.md", each dated with today's local date, only where no
// file of that name exists yet. Errors: the system's text; what was created before stays.
Status<> create_new_vault(const std::filesystem::path& vault);

// The seeded pages for `date` ("YYYY-MM-DD").
std::string capture_readme_text(std::string_view date);
std::string vault_schema_text(std::string_view date);

// Renames the vault folder to `new_name` inside its parent and returns the new path. Errors:
// "Vault path does not exist", "Cannot determine parent directory", "Invalid vault name" (empty,
// or holding "/" or "\"), "A folder named '<name>' already exists", "Rename failed: <system text>".
// Never replaces anything at the target.
Result<std::string> rename_vault(const std::filesystem::path& vault, const std::string& new_name);

}  // namespace noteloom::vault
