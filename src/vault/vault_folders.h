// Creating a folder inside the vault, with the hidden marker page that keeps an otherwise empty
// folder alive through sync with other devices.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "lib/result.h"
#include "platform/file_ops.h"

namespace noteloom::vault {

inline constexpr const char* kFolderMarkerName = ".noteloom-folder.md";

// The marker page's text (176 bytes).
std::string folder_marker_text();

// Creates vault/`folder` with its missing ancestors and writes the marker page into it unless one
// exists; the marker is created whole or not at all. Refuses, touching nothing, a path the vault's
// resolver refuses (absolute, "..", NUL, a link out of the vault, the app's own state). Errors:
// "Failed to create folder: <text>", "Failed to write folder marker: <system text>".
Status<> create_folder(const std::filesystem::path& vault, std::string_view folder,
                       platform::FileOps& ops = platform::default_file_ops());

}  // namespace noteloom::vault
