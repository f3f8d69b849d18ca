/*
 * Checks a method name byte by byte against a fixed ASCII set, independent of locale.
 */
#include "sync/api/http_method_token.h"

#include <algorithm>

namespace noteloom::sync {

bool is_http_method_token(std::string_view method) {
  constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
  // all_of holds for an empty range, so "" needs its own test.
  return !method.empty() && std::all_of(method.begin(), method.end(), [&](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           kSymbols.find(c) != std::string_view::npos;
  });
}

}  // namespace noteloom::sync
