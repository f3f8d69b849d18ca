// Hand-offs to the desktop: showing an item in the file manager, opening a web link in the
// default browser, and opening an attachment in its default application. All go through the
// platform opener (platform/opener.h), which starts the tool and does not wait for it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace noteloom::vault {

// Reveals the item at `path`, which must be absolute (begin with "/"); anything else is refused
// without starting the tool. Errors: the system's text when the tool cannot be started.
Status<> open_in_finder(const std::string& path);

// Opens `url` in the default browser when its scheme is "http" or "https" (any case); any other
// text is refused without starting the tool.
Status<> open_external_url(const std::string& url);

// Opens the attachment at vault/`relative` in its default application. Refuses executable and
// script types with "Open document files from NoteLoom, rather than executable files." before
// anything else, then passes on the resolver's texts (attachment_files::resolved) unchanged.
Status<> open_attachment(const std::filesystem::path& vault, std::string_view relative);

}  // namespace noteloom::vault
