// Answers a request of a private scheme through its SchemeHandler, naming the requesting view by
// the label the shell stored on it (never by anything in the request).
#pragma once

#include <webkit2/webkit2.h>

#include "platform/shell.h"

namespace noteloom::platform::gtk {

// The key of a web view's label in its GObject data.
inline constexpr const char* kViewLabelKey = "noteloom-label";

// A WebKitURISchemeRequestCallback whose data is a `const SchemeHandler*`.
void answer_private_scheme(WebKitURISchemeRequest* request, gpointer handler);

}  // namespace noteloom::platform::gtk
