// The handler of the private scheme "noteloom-print": a preview's HTML goes only to that preview's
// own window, and only for GET; every other request is answered 404 "Print preview expired.".
// Runs on the main thread, taking the preview map's lock only to copy the HTML.
#pragma once

#include <string>

#include "platform/shell.h"

namespace noteloom::native_print {

platform::SchemeResponse protocol(const std::string& webview_label, const platform::SchemeRequest& request);

}  // namespace noteloom::native_print
