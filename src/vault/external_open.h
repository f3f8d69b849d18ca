// Hand-offs to the desktop: showing an item in the file manager and opening a web link in the
// default browser. Both go through the platform opener (platform/opener.h), which starts the tool
// and does not wait for it.
#pragma once

#include <string>

#include "lib/result.h"

namespace noteloom::vault {

// Reveals the item at `path`, which must be absolute (begin with "/"); anything else is refused
// without starting the tool. Errors: the system's text when the tool cannot be started.
Status<> open_in_finder(const std::string& path);

// Opens `url` in the default browser when its scheme is "http" or "https" (any case); any other
// text is refused without starting the tool.
Status<> open_external_url(const std::string& url);

}  // namespace noteloom::vault
