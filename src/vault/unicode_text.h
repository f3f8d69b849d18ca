// Small UTF-8 helpers shared by the vault: validity, lossy conversion of file-system bytes, and
// trimming of Unicode white space.
#pragma once

#include <string>
#include <string_view>

namespace noteloom::vault {

// `bytes` as UTF-8 with every ill-formed sequence replaced by U+FFFD, one replacement per maximal
// ill-formed subpart, so file names and paths can always be sent as JSON text.
std::string to_utf8_lossy(std::string_view bytes);

// The trim below for a text that may start or end with white space.
std::string_view trim_unicode_space_at_edges(std::string_view text);

// `text` without Unicode White_Space characters at either end. Ill-formed bytes are never
// white space. The result is a view into `text`. Header lines and link targets are trimmed by the
// thousand and seldom need it: a text between printable ASCII ends is returned at once.
inline std::string_view trim_unicode_space(std::string_view text) {
  const auto printable = [](char c) { return c > ' ' && c < '\x7F'; };
  if (!text.empty() && printable(text.front()) && printable(text.back())) return text;
  return trim_unicode_space_at_edges(text);
}

}  // namespace noteloom::vault
