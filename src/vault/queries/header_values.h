// How the metadata scan reads a page header: each "key: value" line of the header (comments and
// lines without a colon skipped, empty values ignored) and the typing of its value, shared by the
// page metadata and the property registry so that both read a header alike.
//
//   for_each_header_line(text, [](std::string_view key, std::string_view value) { ... });
//   const HeaderValue typed = classify_header_value(value);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vault/frontmatter.h"
#include "vault/unicode_text.h"

namespace noteloom::vault {

enum class HeaderValueKind : std::uint8_t { kText, kNumber, kBoolean, kList };

struct HeaderValue {
  HeaderValueKind kind = HeaderValueKind::kText;
  std::string_view text;  // kText: the text (without its enclosing quotes); kList: inside the brackets
  double number = 0;      // kNumber
  bool boolean = false;   // kBoolean
};

// A trimmed, non-empty value: "quoted" text, [a, b] lists, true/false, finite decimal numbers,
// else text.
HeaderValue classify_header_value(std::string_view value);

// The JSON text of a number value (how the registry counts it among the known values).
std::string number_json_text(double number);

// The property type of a text value: "date", "link", "url" or "text".
const char* text_property_type(std::string_view text);

// Calls item(text) for each non-empty item of a list value's inside, quotes stripped.
template <typename Item>
void for_each_list_item(std::string_view inside, Item&& item) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = inside.find(',', start);
    std::string_view piece =
        trim_unicode_space(inside.substr(start, comma == std::string_view::npos ? comma : comma - start));
    while (piece.starts_with('"')) piece.remove_prefix(1);
    while (piece.ends_with('"')) piece.remove_suffix(1);
    if (!piece.empty()) item(piece);
    if (comma == std::string_view::npos) return;
    start = comma + 1;
  }
}

// Calls line(key, value) for each property line of the page's header, in line order, both trimmed
// and the value never empty. A key met on several lines is reported each time (the last wins).
template <typename Line>
void for_each_header_line(std::string_view page_text, Line&& line) {
  const std::optional<std::string_view> header = header_text(page_text);
  if (!header) return;
  std::size_t start = 0;
  for (;;) {
    const std::size_t feed = header->find('\n', start);
    const std::string_view raw =
        header->substr(start, feed == std::string_view::npos ? std::string_view::npos : feed - start);
    // The line without its trailing space (a "#" only starts a comment in the line's first column).
    const std::string_view trimmed = trim_unicode_space(raw);
    const std::string_view body =
        trimmed.empty()
            ? trimmed
            : raw.substr(0, static_cast<std::size_t>(trimmed.data() - raw.data()) + trimmed.size());
    if (!body.empty() && body.front() != '#') {
      const std::size_t colon = body.find(':');
      if (colon != std::string_view::npos) {
        const std::string_view value = trim_unicode_space(body.substr(colon + 1));
        if (!value.empty()) line(trim_unicode_space(body.substr(0, colon)), value);
      }
    }
    if (feed == std::string_view::npos) return;
    start = feed + 1;
  }
}

}  // namespace noteloom::vault
