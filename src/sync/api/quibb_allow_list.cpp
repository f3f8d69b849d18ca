#include "sync/api/quibb_allow_list.h"

#include <algorithm>
#include <string>
#include <vector>

#include "lib/unicode_lower.h"
#include "lib/url_query.h"

namespace noteloom::sync {
namespace {

constexpr std::size_t kMaxPathBytes = 10'000;
constexpr std::string_view kConversations = "/conversations";

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Letters, digits, "-" and "_" only, between `min` and `max` bytes.
bool is_id_text(std::string_view text, std::size_t min, std::size_t max) {
  if (text.size() < min || text.size() > max) return false;
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return is_ascii_alnum(c) || c == '-' || c == '_'; });
}

bool valid_route(std::string_view route) {
  if (route.empty()) return true;
  if (route.front() != '/') return false;
  return std::all_of(route.begin(), route.end(),
                     [](char c) { return is_ascii_alnum(c) || c == '/' || c == '_' || c == '-'; });
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// True when every "%" in `query` starts an escape of two hexadecimal digits and the query with its
// escapes decoded is well-formed UTF-8. Pairs are split at ASCII bytes, so each decoded name and
// value is then well-formed too.
bool escapes_decode_to_utf8(std::string_view query) {
  std::string decoded;
  decoded.reserve(query.size());
  for (std::size_t i = 0; i < query.size(); ++i) {
    if (query[i] != '%') {
      decoded += query[i];
      continue;
    }
    if (i + 2 >= query.size() || !is_hex(query[i + 1]) || !is_hex(query[i + 2])) return false;
    decoded += static_cast<char>(hex_value(query[i + 1]) * 16 + hex_value(query[i + 2]));
    i += 2;
  }
  return is_valid_utf8(decoded);
}

// U+0000-U+001F and U+007F-U+009F in well-formed UTF-8: the C1 controls are C2 80 to C2 9F.
bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return true;
  }
  return false;
}

// Unicode scalar values in well-formed UTF-8: every byte that is not a continuation byte.
std::size_t scalar_count(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(
      text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// One or more ASCII digits, no sign, reading as 1 to 100 (leading zeros allowed).
bool valid_limit(std::string_view value) {
  if (value.empty() || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  const std::size_t first = value.find_first_not_of('0');
  if (first == std::string_view::npos) return false;
  const std::string_view significant = value.substr(first);
  return significant.size() < 3 || significant == "100";
}

bool valid_pair(std::string_view name, std::string_view value, bool list) {
  if (name == "q") return list && scalar_count(value) <= 500;
  if (name == "order") return list && (value == "newest" || value == "oldest");
  if (name == "limit") return valid_limit(value);
  if (name == "cursor") return is_id_text(value, 1, 2048);
  if (name == "folderId") return list && is_id_text(value, 8, 80);
  return false;
}

}  // namespace

bool valid_quibb_request_path(std::string_view method, std::string_view path) {
  if (method != "GET" && method != "POST" && method != "PATCH" && method != "DELETE") return false;
  if (path.size() > kMaxPathBytes || path.find('#') != std::string_view::npos) return false;

  const std::size_t question = path.find('?');
  const std::string_view route = path.substr(0, question);
  if (!valid_route(route)) return false;
  if (question == std::string_view::npos) return true;

  const std::string_view query = path.substr(question + 1);
  if (method != "GET" || query.empty()) return false;
  const bool list = route == kConversations;
  const bool one = route.size() > kConversations.size() && route.starts_with(kConversations) &&
                   route[kConversations.size()] == '/' &&
                   is_id_text(route.substr(kConversations.size() + 1), 8, 80);
  if (!list && !one) return false;
  if (!escapes_decode_to_utf8(query)) return false;

  std::vector<std::string> names;
  for (const auto& pair : query_params(query, /*plus_is_space=*/true)) {
    if (pair.raw_key.empty() && !pair.has_value) continue;  // an empty piece, as in "a=1&&b=2"
    if (std::find(names.begin(), names.end(), pair.key) != names.end()) return false;
    if (has_control_character(pair.value) || !valid_pair(pair.key, pair.value, list)) return false;
    names.push_back(pair.key);
  }
  return true;
}

}  // namespace noteloom::sync
