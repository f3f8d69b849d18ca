/*
 * Cuts the header off the front of a page's text and reads "key: value" lines from it. The readers
 * first find the header as a view into the caller's text, then pass its lines one by one to a
 * visitor that can stop the pass. The full reader goes through the whole header and lets later
 * non-empty values replace earlier ones, while the light readers keep the first match and stop
 * early. Returned views live only as long as the page text; property values are copied into
 * strings.
 */
#include "vault/frontmatter.h"

#include "vault/unicode_text.h"

namespace noteloom::vault {
namespace {

constexpr std::string_view kOpening = "---\n";
constexpr std::string_view kClosing = "\n---";

struct HeaderSpan {
  std::string_view header;  // the header text, without the opening and closing markers
  std::size_t body_start;   // index just past the closing "\n---"
};

// Locates the header. The search for the closing marker starts after the opening line, so
// "---\n---" has no header and "---\n\n---" has an empty one.
std::optional<HeaderSpan> locate_header(std::string_view text) {
  // substr clamps, so a text shorter than the marker simply fails to match. A page that begins
  // "---\r\n" has no header.
  if (text.substr(0, kOpening.size()) != kOpening) return std::nullopt;
  const std::string_view rest = text.substr(kOpening.size());
  const std::size_t end = rest.find(kClosing);
  if (end == std::string_view::npos) return std::nullopt;
  // For "---\ntitle: Alpha\n---\nBody", end is 12, so the body starts at 4 + 12 + 4 = 20, the line
  // feed before "Body".
  return HeaderSpan{rest.substr(0, end), kOpening.size() + end + kClosing.size()};
}

// Calls `visit(line)` for each header line (split at "\n", one "\r" before it removed) until it
// returns false.
template <typename Visit>
void for_each_line(std::string_view header, Visit visit) {
  std::size_t pos = 0;
  // With "<=" an empty header still gives one empty line, and so does a header's trailing "\n".
  while (pos <= header.size()) {
    std::size_t nl = header.find('\n', pos);
    const bool last = nl == std::string_view::npos;
    if (last) nl = header.size();
    std::string_view line = header.substr(pos, nl - pos);
    // The last line keeps its "\r", so visitors have to trim.
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!visit(line)) return;
    if (last) return;
    pos = nl + 1;
  }
}

std::string_view strip_char(std::string_view s, char c) {
  while (!s.empty() && s.front() == c) s.remove_prefix(1);
  while (!s.empty() && s.back() == c) s.remove_suffix(1);
  return s;
}

std::string_view strip_quotes(std::string_view s) { return strip_char(s, '"'); }

// Brackets need not pair up, and inner ones stay: "[a], [b]" becomes "a], [b".
std::string_view strip_brackets(std::string_view s) {
  while (!s.empty() && (s.front() == '[' || s.front() == ']')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '[' || s.back() == ']')) s.remove_suffix(1);
  return s;
}

// The value of a light-reader match: the text after "key:" on the trimmed line.
std::optional<std::string> first_prop(std::string_view text, std::string_view key) {
  auto span = locate_header(text);
  if (!span) return std::nullopt;
  std::optional<std::string> found;
  for_each_line(span->header, [&](std::string_view raw) {
    const std::string_view line = trim_unicode_space(raw);
    // The size test guards the index of the ":". Nothing may stand between key and colon: "title :
    // A" does not match here, though parse_frontmatter accepts it.
    if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == ':') {
      // An empty value also ends the search: "title:" before "title: B" gives an empty text here,
      // but "B" in parse_frontmatter.
      found = std::string(strip_quotes(trim_unicode_space(line.substr(key.size() + 1))));
      return false;
    }
    return true;
  });
  return found;
}

}  // namespace

std::optional<std::string_view> header_text(std::string_view page_text) {
  const auto span = locate_header(page_text);
  if (!span) return std::nullopt;
  return span->header;
}

std::optional<Frontmatter> parse_frontmatter(std::string_view page_text) {
  auto span = locate_header(page_text);
  if (!span) return std::nullopt;
  Frontmatter fm;
  for_each_line(span->header, [&](std::string_view line) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return true;
    const std::string_view key = trim_unicode_space(line.substr(0, colon));
    const std::string_view value = strip_quotes(trim_unicode_space(line.substr(colon + 1)));
    // Skipped before any field is touched, so a later empty line cannot erase an earlier value.
    if (value.empty()) return true;
    std::optional<std::string>* field = nullptr;
    if (key == "title")
      field = &fm.title;
    else if (key == "area")
      field = &fm.area;
    else if (key == "type")
      field = &fm.type;
    else if (key == "created")
      field = &fm.created;
    else if (key == "updated")
      field = &fm.updated;
    else if (key == "confidence")
      field = &fm.confidence;
    if (field != nullptr) {
      *field = std::string(value);
    } else if (key == "tags") {
      auto tags = extract_tags_list(value);
      // A value such as "[]" is not empty but yields no tags; earlier tags then stay.
      if (!tags.empty()) fm.tags = std::move(tags);
    }
    return true;
  });
  return fm;
}

std::vector<std::string> extract_tags_list(std::string_view value) {
  std::vector<std::string> tags;
  const std::string_view inner = strip_brackets(value);
  std::size_t pos = 0;
  while (pos <= inner.size()) {
    std::size_t comma = inner.find(',', pos);
    if (comma == std::string_view::npos) comma = inner.size();
    // Commas split even inside quotes: "a, b" in one pair of quotes gives the two tags a and b.
    const std::string_view piece = strip_quotes(trim_unicode_space(inner.substr(pos, comma - pos)));
    if (!piece.empty()) tags.emplace_back(piece);
    pos = comma + 1;
  }
  return tags;
}

std::string extract_simple_prop(std::string_view page_text, std::string_view key) {
  return first_prop(page_text, key).value_or(std::string());
}

std::optional<std::string> extract_title_from_frontmatter_str(std::string_view page_text) {
  return first_prop(page_text, "title");
}

void extract_simple_props(std::string_view page_text, std::span<const std::string_view> keys,
                          std::span<std::optional<std::string>> values) {
  // Cleared before the header check, so values left from a previous page never survive, and
  // presence below can mean "already found".
  for (std::optional<std::string>& value : values) value.reset();
  auto span = locate_header(page_text);
  if (!span) return;
  std::size_t missing = keys.size();
  for_each_line(span->header, [&](std::string_view raw) {
    const std::string_view line = trim_unicode_space(raw);
    // A key holds no ":", so the line's first ":" must end it: only keys of that length can match.
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return true;
    for (std::size_t k = 0; k < keys.size(); ++k) {
      const std::string_view key = keys[k];
      // The first match wins, even when empty, and lowers the count once. The loop goes on after a
      // match, so a key listed twice fills both entries.
      if (values[k] || key.size() != colon || line.substr(0, colon) != key) continue;
      values[k] = std::string(strip_quotes(trim_unicode_space(line.substr(key.size() + 1))));
      --missing;
    }
    return missing > 0;
  });
}

std::string_view strip_frontmatter_body(std::string_view page_text) {
  auto span = locate_header(page_text);
  if (!span) return page_text;
  std::string_view body = page_text.substr(span->body_start);
  // Only a bare "\n" is dropped; a "\r\n" or other text after the closing dashes stays at the
  // front of the body.
  if (!body.empty() && body.front() == '\n') body.remove_prefix(1);
  return body;
}

// Read directly rather than through std::filesystem::path, which allocates several times per
// name: scans take the stem of every page.
std::string_view file_stem_view(std::string_view file_name) {
  const std::size_t slash = file_name.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);
  // Without this case the last "." at index 1 would cut ".." down to ".".
  if (name == "..") return name;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

std::string file_stem_text(std::string_view file_name) { return to_utf8_lossy(file_stem_view(file_name)); }

}  // namespace noteloom::vault
