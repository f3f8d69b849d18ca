// Encoders for the parts of request URLs that come from data: identifiers placed in one path
// segment, and vault-relative paths placed segment by segment.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace noteloom::sync {

// One URL path segment: ASCII letters, digits, "-", "_", "." and "~" pass unchanged; every other
// byte (including "/" and each byte of a multi-byte character) becomes "%XX" in upper case.
std::string percent_encode_segment(std::string_view text);

// A vault-relative path for a page, file or file-stream URL: split at "/" (empty segments kept, so
// every slash survives), each segment form-encoded over its UTF-8 bytes — letters, digits, "*",
// "-", "." and "_" unchanged, a blank as "%20", every other byte "%XX" — and joined with "/".
std::string encode_vault_path(std::string_view path);

// `url` with `members` added to the end of its query, each name and value form-encoded (letters,
// digits, "*", "-", "." and "_" unchanged, a blank as "+", every other byte "%XX"), joined with "&"
// to a query the URL already has; a fragment stays at the end.
std::string append_query(std::string_view url,
                         std::initializer_list<std::pair<std::string_view, std::string_view>> members);

// True when a segment of `path` (split at "/") is exactly "." or "..". The vault-path encoding
// keeps such segments as they are, and URL handling would resolve them to another route, so
// requests refuse these paths instead of sending them.
bool has_dot_segment(std::string_view path);

}  // namespace noteloom::sync
