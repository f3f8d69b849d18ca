// Opening an attachment in its default application, through the platform opener
// (platform/opener.h), which starts the tool and does not wait for it.
#pragma once

#include <filesystem>
#include <string_view>

#include "lib/result.h"

namespace noteloom::attachment_files {

// Opens the attachment at vault/`relative` in its default application. Refuses executable and
// script types with "Open document files from NoteLoom, rather than executable files." before
// anything else, then passes on the resolver's texts (resolved in attachment_paths.h) unchanged.
Status<> open_attachment(const std::filesystem::path& vault, std::string_view relative);

}  // namespace noteloom::attachment_files
