// The allow-list of the assistant proxy: which methods and paths below "/quibb" the web UI may
// have the back end forward.
//
//   valid_quibb_request_path("GET", "/conversations?limit=20&order=newest")  // true
//   valid_quibb_request_path("POST", "/conversations?limit=5")               // false: a query only with GET
//
// Routes are letters, digits, "/", "_" and "-" only, with any of GET, POST, PATCH and DELETE. A
// query is allowed only on GET of the conversation list or of one conversation, and is read the
// way an HTML form is (pairs split at "&", empty pieces skipped, "+" a blank, escapes decoded):
// each known name at most once, with its own value rule, and nothing else.
//
// A pure function: no state, any thread, any input answered with true or false.
#pragma once

#include <string_view>

namespace noteloom::sync {

// True when `method` and `path` (the part after the assistant prefix, possibly with a query) may be
// forwarded. A path longer than 10,000 bytes, or holding "#", is refused.
bool valid_quibb_request_path(std::string_view method, std::string_view path);

}  // namespace noteloom::sync
