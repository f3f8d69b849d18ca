// The parameters of a URL query ("a=1&b=x+y"), split and decoded by Boost.URL.
//
// Requests reach us with queries that URL grammar refuses (a lone "%", a space, a "#" when the
// caller keeps the fragment, bytes above 0x7F); every caller has always taken such text as it
// came. So before Boost.URL reads a query, each byte it would refuse is escaped, and decoding gives
// that byte back unchanged: "%zz" stays "%zz".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace noteloom {

struct QueryParam {
  std::string_view raw_key;    // as sent, a view into the query given
  std::string_view raw_value;  // as sent; empty when there is no "="
  bool has_value = false;      // the parameter holds "=" (so "a=" has an empty value, "a" none)
  std::string key;             // percent-decoded
  std::string value;           // percent-decoded
};

// Every parameter of `query` (the text after "?"), in order, empty ones included ("a&&b" has
// three). With `plus_is_space`, "+" decodes to a space as in HTML forms; otherwise it stays "+".
std::vector<QueryParam> query_params(std::string_view query, bool plus_is_space);

// The query of a request target ("/path?query"): the text after the first "?", fragment included;
// empty when there is no "?".
std::string_view query_of(std::string_view target);

}  // namespace noteloom
