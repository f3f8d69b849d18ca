// The one check of a method name before it goes on a request line.
#pragma once

#include <string_view>

namespace noteloom::sync {

// True when `method` is an HTTP method token (RFC 9110): one or more of the letters, digits and
// "!#$%&'*+-.^_`|~". The HTTP layer writes a method on the request line as given, so a blank or a
// line break here would let a caller shape the request itself.
bool is_http_method_token(std::string_view method);

}  // namespace noteloom::sync
