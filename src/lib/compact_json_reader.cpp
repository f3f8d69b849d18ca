#include "lib/compact_json_reader.h"

#include <charconv>
#include <cstring>
#include <limits>

#include "lib/bounded_json.h"
#include "lib/json.h"
#include "lib/json_text_bytes.h"

namespace noteloom {
namespace {

int lower_hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The control character a compact text writes as \u00xx: one without a short escape.
bool needs_unicode_escape(int c) {
  return c < 0x20 && c != '\b' && c != '\t' && c != '\n' && c != '\f' && c != '\r';
}

// Whether the text of key `a` sorts before that of key `b` (both with quotes), by the bytes of their
// values.
bool key_before(std::string_view a, std::string_view b) {
  if (a.find('\\') == std::string_view::npos && b.find('\\') == std::string_view::npos) {
    return a.substr(1, a.size() - 2) < b.substr(1, b.size() - 2);
  }
  return decode_compact_string(a) < decode_compact_string(b);
}

}  // namespace

std::optional<std::string_view> CompactJsonReader::string() {
  const std::size_t start = at_;
  if (!scan_string()) return std::nullopt;
  return text_.substr(start, at_ - start);
}

std::optional<std::int64_t> CompactJsonReader::int64() {
  const std::size_t start = at_;
  const bool negative = at_ < text_.size() && text_[at_] == '-';
  const std::size_t digits = start + (negative ? 1 : 0);
  std::size_t end = digits;
  while (end < text_.size() && is_digit(text_[end])) ++end;
  if (end == digits || (text_[digits] == '0' && (end - digits > 1 || negative))) return std::nullopt;
  if (end < text_.size() && (text_[end] == '.' || text_[end] == 'e' || text_[end] == 'E'))
    return std::nullopt;
  std::int64_t value = 0;
  const auto parsed = std::from_chars(text_.data() + start, text_.data() + end, value);
  if (parsed.ec != std::errc() || parsed.ptr != text_.data() + end) return std::nullopt;
  at_ = end;
  return value;
}

std::optional<std::string_view> CompactJsonReader::strings() {
  const std::size_t start = at_;
  if (!literal("[")) return std::nullopt;
  if (!literal("]")) {
    do {
      if (!scan_string()) return std::nullopt;
    } while (literal(","));
    if (!literal("]")) return std::nullopt;
  }
  return text_.substr(start, at_ - start);
}

std::optional<std::string_view> CompactJsonReader::value(std::size_t depth) {
  const std::size_t start = at_;
  if (!scan_value(depth)) return std::nullopt;
  return text_.substr(start, at_ - start);
}

bool CompactJsonReader::scan_string() {
  if (!literal("\"")) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(text_.data()) + at_;
  const auto* const end = reinterpret_cast<const unsigned char*>(text_.data()) + text_.size();
  while (p < end) {
    if (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      if (!json_word_needs_care(word)) {
        p += 8;
        continue;
      }
    }
    const unsigned char c = *p;
    if (c == '"') {
      at_ = static_cast<std::size_t>(p + 1 - reinterpret_cast<const unsigned char*>(text_.data()));
      return true;
    }
    if (c >= 0x80) {
      const std::size_t length = utf8_sequence(p, end);
      if (length == 0) return false;
      p += length;
    } else if (c == '\\') {
      if (end - p < 2) return false;
      switch (p[1]) {
        case '"':
        case '\\':
        case 'b':
        case 't':
        case 'n':
        case 'f':
        case 'r':
          p += 2;
          break;
        case 'u': {
          if (end - p < 6 || p[2] != '0' || p[3] != '0') return false;
          const int high = lower_hex(static_cast<char>(p[4]));
          const int low = lower_hex(static_cast<char>(p[5]));
          if (high < 0 || low < 0 || !needs_unicode_escape(high * 16 + low)) return false;
          p += 6;
          break;
        }
        default:
          return false;
      }
    } else if (c < 0x20) {
      return false;
    } else {
      ++p;
    }
  }
  return false;
}

bool CompactJsonReader::scan_number() {
  if (int64()) return true;
  // Unsigned integers past the signed range, and numbers with a fraction or an exponent: compact
  // only when the serialiser writes the parsed value back the same.
  std::size_t end = at_;
  if (end < text_.size() && text_[end] == '-') ++end;
  const std::size_t integral = end;
  while (end < text_.size() && is_digit(text_[end])) ++end;
  if (end == integral || (text_[integral] == '0' && end - integral > 1)) return false;
  bool is_float = false;
  if (end < text_.size() && text_[end] == '.') {
    is_float = true;
    const std::size_t fraction = ++end;
    while (end < text_.size() && is_digit(text_[end])) ++end;
    if (end == fraction) return false;
  }
  if (end < text_.size() && (text_[end] == 'e' || text_[end] == 'E')) {
    is_float = true;
    ++end;
    if (end < text_.size() && (text_[end] == '+' || text_[end] == '-')) ++end;
    const std::size_t exponent = end;
    while (end < text_.size() && is_digit(text_[end])) ++end;
    if (end == exponent) return false;
  }
  const std::string_view token = text_.substr(at_, end - at_);
  std::string written;
  if (is_float) {
    double value = 0;
    const auto parsed = std::from_chars(token.data(), token.data() + token.size(), value);
    if (parsed.ec != std::errc() || parsed.ptr != token.data() + token.size()) return false;
    written = Json(value).dump();
  } else {
    std::uint64_t value = 0;
    const auto parsed = std::from_chars(token.data(), token.data() + token.size(), value);
    if (parsed.ec != std::errc() || parsed.ptr != token.data() + token.size()) return false;
    written = Json(value).dump();
  }
  if (written != token) return false;
  at_ = end;
  return true;
}

bool CompactJsonReader::scan_object(std::size_t depth) {
  if (depth >= kJsonDepthLimit || !literal("{")) return false;
  if (literal("}")) return true;
  std::string_view previous;
  do {
    const auto key = string();
    if (!key || (!previous.empty() && !key_before(previous, *key))) return false;
    previous = *key;
    if (!literal(":") || !scan_value(depth + 1)) return false;
  } while (literal(","));
  return literal("}");
}

bool CompactJsonReader::scan_array(std::size_t depth) {
  if (depth >= kJsonDepthLimit || !literal("[")) return false;
  if (literal("]")) return true;
  do {
    if (!scan_value(depth + 1)) return false;
  } while (literal(","));
  return literal("]");
}

bool CompactJsonReader::scan_value(std::size_t depth) {
  if (at_ == text_.size()) return false;
  switch (text_[at_]) {
    case '{':
      return scan_object(depth);
    case '[':
      return scan_array(depth);
    case '"':
      return scan_string();
    case 't':
      return literal("true");
    case 'f':
      return literal("false");
    case 'n':
      return literal("null");
    default:
      return scan_number();
  }
}

bool is_compact_json(std::string_view text) {
  CompactJsonReader reader(text);
  return reader.value(0) && reader.at_end();
}

std::string decode_compact_string(std::string_view quoted) {
  const std::string_view body = quoted.substr(1, quoted.size() - 2);
  std::string out;
  out.reserve(body.size());
  std::size_t run = 0;
  for (std::size_t at = body.find('\\'); at != std::string_view::npos; at = body.find('\\', run)) {
    out.append(body.substr(run, at - run));
    switch (body[at + 1]) {
      case 'b':
        out += '\b';
        break;
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'f':
        out += '\f';
        break;
      case 'r':
        out += '\r';
        break;
      case 'u':
        out += static_cast<char>(lower_hex(body[at + 4]) * 16 + lower_hex(body[at + 5]));
        run = at + 6;
        continue;
      default:  // the quotation mark and the backslash
        out += body[at + 1];
    }
    run = at + 2;
  }
  out.append(body.substr(run));
  return out;
}

}  // namespace noteloom
