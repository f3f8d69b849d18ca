// Creating a folder inside the vault, with the hidden marker page that keeps an otherwise empty
// folder alive through sync with other devices.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace noteloom::vault {

inline constexpr const char* kFolderMarkerName = ".noteloom-folder.md";

// The marker page's text (176 bytes).
std::string folder_marker_text();

// Creates vault/`folder` with its missing ancestors and writes the marker page into it unless one
// exists. Refuses, touching nothing, a path that is absolute, has a ".." component, or would
// reach outside the vault through a symbolic link. Errors: "Failed to create folder: <text>",
// "Failed to write folder marker: <system text>".
Status<> create_folder(const std::filesystem::path& vault, std::string_view folder);

}  // namespace noteloom::vault
