// The eight page and folder writes made on the user's behalf: write, create (from a title or with
// given content), delete and rename a page, move an item to the vault's trash, delete and rename a
// folder.
//
// Each runs whole inside the vault's write gate (write_gate.h): under the gate's write lock, and
// refused for a path the gate protects, so a plain write never races with or overwrites the
// projection of a journalled rich document. rename_folder also has the gate record the folder move
// before the rename (withdrawn when the rename fails, marked done after it). No network call is
// made inside the gate.
//
// Paths are vault-relative ("notes/a.md", "/" separators). Before the guard, every path argument
// must be in its one canonical spelling (see canonical_relative_path), so that a protected page
// cannot be reached as "notes//a.md" or "./notes/a.md", and goes through the vault's resolver
// (resolve_user_path): nothing outside the vault, through a symbolic link or otherwise, and none
// of the app's own state files is ever touched. The guard sees the resolved path. Errors are one English text
// each: a fixed sentence, a fixed prefix and the system's text ("… (os error N)"), the bare system text, or a
// SyncError's display text.
//
// Threading: callable from any thread that is not already inside a guarded write; the commands
// call them on the main thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "lib/result.h"
#include "platform/file_ops.h"

namespace noteloom::vault {

// The refusal of a path argument that is absolute, empty, or not written canonically.
inline constexpr const char* kNonCanonicalPathText =
    "The path must name an item inside this vault, written without \"..\", \".\" or empty parts.";

// True for a vault-relative path in its only spelling: not empty, no leading "/", and every
// "/"-separated part non-empty and neither "." nor "..".
bool canonical_relative_path(std::string_view relative);

// Replaces the page with `content` atomically (see replace_file), creating folders: a failure or a
// crash leaves the old page or the new one, never a mix.
Status<> write_page(const std::filesystem::path& vault, std::string_view page, std::string_view content,
                    platform::FileOps& ops = platform::default_file_ops());

// Creates a new page holding the new-page text for `title` (today's local date); never replaces
// anything at that path and never leaves a partial page. Creates missing folders.
Status<> create_page(const std::filesystem::path& vault, std::string_view page, std::string_view title,
                     platform::FileOps& ops = platform::default_file_ops());

// Creates a ".md" page with `content` atomically (exclusive temporary file, flush, hard link that
// never replaces, folder flush) in an existing folder inside the vault. The temporary file never
// remains.
Status<> create_page_content(const std::filesystem::path& vault, std::string_view page,
                             std::string_view content, platform::FileOps& ops = platform::default_file_ops());

// Deletes the page file for good (not to the trash). A folder is refused by the system.
Status<> delete_page(const std::filesystem::path& vault, std::string_view page);

// Renames or moves a page, creating the destination's folders; never replaces anything there.
Status<> rename_page(const std::filesystem::path& vault, std::string_view old_path, std::string_view new_path,
                     platform::FileOps& ops = platform::default_file_ops());

// Moves a page or folder to the same relative place below ".trash". A taken place gives the item
// a timestamped name ("a-20261217-051500.md"), then a counter ("a-20261217-051500-2.md"); an item
// already in the trash is never replaced.
Status<> trash_item(const std::filesystem::path& vault, std::string_view item,
                    platform::FileOps& ops = platform::default_file_ops());

// Deletes a folder that holds nothing but its marker page and ".DS_Store" (both deleted with it).
Status<> delete_folder(const std::filesystem::path& vault, std::string_view folder);

// Renames or moves a folder. The write gate records the move before the rename, withdraws it when
// the rename fails and marks it done after it.
Status<> rename_folder(const std::filesystem::path& vault, std::string_view old_path,
                       std::string_view new_path, platform::FileOps& ops = platform::default_file_ops());

}  // namespace noteloom::vault
