// The allow-lists are decided in a fixed order so that edge paths fall in one place: the bare
// document id, the fixed collections, everything under "/exports/", the trash listing, and last the
// per-document routes, split into segments. Splitting keeps empty segments, so a doubled or
// trailing "/" yields a segment no route names.
#include "sync/document_routes/document_routes.h"

#include <array>
#include <charconv>
#include <cstdint>

namespace noteloom::sync::document_routes {
namespace {

constexpr std::size_t kUuidLength = 36;
constexpr std::size_t kMaxCursorBytes = 6000;
constexpr std::size_t kMaxSegments = 4;

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_ascii_alnum(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool all_hex(std::string_view text) {
  for (char c : text) {
    if (!is_hex(c)) return false;
  }
  return true;
}

// "cursor": letters, digits, "+", "-", ".", "_" and "%XX" escapes; the escape's bytes count.
bool valid_cursor(std::string_view value) {
  if (value.empty() || value.size() > kMaxCursorBytes) return false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (is_ascii_alnum(c) || c == '+' || c == '-' || c == '.' || c == '_') continue;
    if (c == '%' && i + 2 < value.size() && is_hex(value[i + 1]) && is_hex(value[i + 2])) {
      i += 2;
      continue;
    }
    return false;
  }
  return true;
}

// "limit": an unsigned 32-bit decimal number with an optional leading "+", from 1 to 100.
bool valid_limit(std::string_view value) {
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty()) return false;
  for (char c : value) {
    if (!is_digit(c)) return false;
  }
  std::uint32_t number = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  return error == std::errc() && end == value.data() + value.size() && number >= 1 && number <= 100;
}

// "before=" followed by 1 to 12 decimal digits.
bool valid_revisions_query(std::string_view query) {
  constexpr std::string_view kKey = "before=";
  if (!query.starts_with(kKey)) return false;
  const std::string_view digits = query.substr(kKey.size());
  if (digits.empty() || digits.size() > 12) return false;
  for (char c : digits) {
    if (!is_digit(c)) return false;
  }
  return true;
}

// Up to kMaxSegments segments of `text` split at every "/"; nullopt when there are more.
struct Segments {
  std::array<std::string_view, kMaxSegments> items;
  std::size_t count = 0;
};

std::optional<Segments> split_segments(std::string_view text) {
  Segments out;
  while (true) {
    if (out.count == kMaxSegments) return std::nullopt;
    const std::size_t slash = text.find('/');
    out.items[out.count++] = text.substr(0, slash);
    if (slash == std::string_view::npos) return out;
    text.remove_prefix(slash + 1);
  }
}

// The per-document rows without a query: `s` holds the segments after the leading "/", the first
// already checked to be a document id.
bool valid_document_route(std::string_view method, const Segments& s) {
  const bool get = method == "GET";
  const bool put = method == "PUT";
  const bool post = method == "POST";
  switch (s.count) {
    case 1:
      return get || put;
    case 2: {
      const std::string_view action = s.items[1];
      if (action == "copy" || action == "move" || action == "trash" || action == "restore" ||
          action == "comments" || action == "suggestions") {
        return post;
      }
      if (action == "grants") return get || post;
      if (action == "revisions" || action == "annotations") return get;
      return false;
    }
    case 3: {
      const std::string_view collection = s.items[1];
      if (collection == "grants") return (put || method == "DELETE") && valid_export_id(s.items[2]);
      if (collection == "comments") return put && valid_export_id(s.items[2]);
      if (collection == "revisions") return get && valid_revision_id(s.items[2]);
      return false;
    }
    case 4:
      return post && s.items[1] == "suggestions" && valid_export_id(s.items[2]) && s.items[3] == "review";
    default:
      return false;
  }
}

}  // namespace

bool valid_export_id(std::string_view text) {
  if (text.size() != kUuidLength) return false;
  for (std::size_t i = 0; i < kUuidLength; ++i) {
    const bool hyphen_position = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen_position ? text[i] != '-' : !is_hex(text[i])) return false;
  }
  return true;
}

bool valid_revision_id(std::string_view text) {
  return valid_export_id(text) || (text.size() == 32 && all_hex(text));
}

bool valid_trash_query(std::optional<std::string_view> query) {
  if (!query) return true;
  if (query->empty()) return false;
  bool seen_cursor = false;
  bool seen_limit = false;
  std::string_view rest = *query;
  while (true) {
    const std::size_t amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    const std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos) return false;
    const std::string_view key = pair.substr(0, equals);
    const std::string_view value = pair.substr(equals + 1);
    if (key == "cursor") {
      if (seen_cursor || !valid_cursor(value)) return false;
      seen_cursor = true;
    } else if (key == "limit") {
      if (seen_limit || !valid_limit(value)) return false;
      seen_limit = true;
    } else {
      return false;
    }
    if (amp == std::string_view::npos) return true;
    rest.remove_prefix(amp + 1);
  }
}

bool valid_document_request(std::string_view method, std::string_view path) {
  constexpr std::string_view kExports = "/exports/";
  constexpr std::string_view kCancel = "/cancel";

  if ((method == "GET" || method == "PUT") && path.size() == 1 + kUuidLength && path.front() == '/' &&
      valid_export_id(path.substr(1))) {
    return true;
  }
  if (method == "POST" && (path == "/exports" || path == "/resolve" || path == "/exports/preview"))
    return true;
  if (path.starts_with(kExports)) {
    const bool id_follows = path.size() >= kExports.size() + kUuidLength &&
                            valid_export_id(path.substr(kExports.size(), kUuidLength));
    if (method == "GET") return id_follows && path.size() == kExports.size() + kUuidLength;
    if (method == "POST") {
      return id_follows && path.size() == kExports.size() + kUuidLength + kCancel.size() &&
             path.ends_with(kCancel);
    }
    return false;
  }

  const std::size_t question = path.find('?');
  const std::string_view route = path.substr(0, question);
  const std::optional<std::string_view> query =
      question == std::string_view::npos ? std::nullopt : std::optional(path.substr(question + 1));

  if (route == "/trash") return method == "GET" && valid_trash_query(query);
  if (!route.starts_with('/')) return false;
  const auto segments = split_segments(route.substr(1));
  if (!segments || !valid_export_id(segments->items[0])) return false;
  if (query) {
    return method == "GET" && segments->count == 2 && segments->items[1] == "revisions" &&
           valid_revisions_query(*query);
  }
  return valid_document_route(method, *segments);
}

bool valid_archive_request(std::string_view method, std::string_view path) {
  if (method == "GET" && path == "/limits") return true;
  if (method == "POST" && (path == "/restores" || path == "/exports")) return true;
  if (!path.starts_with('/')) return false;
  const auto segments = split_segments(path.substr(1));
  if (!segments || !valid_export_id(segments->items[0])) return false;
  if (segments->count == 1) return method == "GET";
  if (segments->count != 2 || method != "POST") return false;
  const std::string_view action = segments->items[1];
  return action == "uploaded" || action == "restore" || action == "cancel" || action == "retry" ||
         action == "upload-ticket" || action == "download";
}

}  // namespace noteloom::sync::document_routes
