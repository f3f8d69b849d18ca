// Compact JSON text written straight into a buffer, byte for byte as Json::dump(-1, ' ', false,
// strict) writes it, at memory speed for the long texts a rich page's record carries.
//
// Strings: the quotation mark and the backslash are escaped with a backslash, the characters below
// U+0020 as \b, \t, \n, \f, \r or \u00xx (lower-case hex); everything else, U+007F and non-ASCII
// included, is copied as it is. Objects are written in their own (sorted) member order.
//
//   std::string out;
//   if (!append_compact_json(out, value)) return the_serialiser's_error(value);
//
// Both functions fail (return false) only on a string that is not valid UTF-8; `out` then holds
// a partial text the caller discards.
#pragma once

#include <string>
#include <string_view>

#include "lib/json.h"

namespace noteloom {

bool append_compact_json_string(std::string& out, std::string_view text);
bool append_compact_json(std::string& out, const Json& value);

}  // namespace noteloom
