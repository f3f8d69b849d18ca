#include "vault/unicode_text.h"

#include <cstddef>
#include <cstdint>

namespace noteloom::vault {
namespace {

// Length of the well-formed UTF-8 sequence at `pos`, or 0 with `bad` set to the length of the
// maximal ill-formed subpart (at least 1) that must be replaced.
std::size_t sequence_length(std::string_view s, std::size_t pos, std::size_t& bad) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  const std::uint8_t lead = byte(pos);
  bad = 1;
  if (lead < 0x80) return 1;
  std::size_t need = 0;
  std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the first continuation byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead == 0xE0) {
    need = 2, lo = 0xA0;
  } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
    need = 2;
  } else if (lead == 0xED) {
    need = 2, hi = 0x9F;
  } else if (lead == 0xF0) {
    need = 3, lo = 0x90;
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    need = 3;
  } else if (lead == 0xF4) {
    need = 3, hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (pos + k >= s.size()) {
      bad = k;
      return 0;
    }
    const std::uint8_t c = byte(pos + k);
    const bool fits = k == 1 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
    if (!fits) {
      bad = k;
      return 0;
    }
  }
  return need + 1;
}

// Decodes the well-formed sequence at `pos` of length `len`.
char32_t decode(std::string_view s, std::size_t pos, std::size_t len) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  if (len == 1) return byte(pos);
  char32_t cp = byte(pos) & (0xFF >> (len + 1));
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (byte(pos + k) & 0x3F);
  return cp;
}

bool is_white_space(char32_t cp) {
  switch (cp) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

}  // namespace

std::string to_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0, bad = 0;
  while (pos < bytes.size()) {
    const std::size_t len = sequence_length(bytes, pos, bad);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      pos += bad;
    } else {
      out.append(bytes.substr(pos, len));
      pos += len;
    }
  }
  return out;
}

std::string_view trim_unicode_space_at_edges(std::string_view text) {
  // Leading: decode forward. An ASCII byte is its own code point, so it needs no decoding: most
  // texts trimmed here start and end with one.
  std::size_t begin = 0, bad = 0;
  while (begin < text.size()) {
    const auto lead = static_cast<std::uint8_t>(text[begin]);
    if (lead < 0x80) {
      if (!is_white_space(lead)) break;
      ++begin;
      continue;
    }
    const std::size_t len = sequence_length(text, begin, bad);
    if (len == 0 || !is_white_space(decode(text, begin, len))) break;
    begin += len;
  }
  // Trailing: step back over continuation bytes to each sequence's lead byte.
  std::size_t end = text.size();
  while (end > begin) {
    const auto last = static_cast<std::uint8_t>(text[end - 1]);
    if (last < 0x80) {
      if (!is_white_space(last)) break;
      --end;
      continue;
    }
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80)
      --start;
    const std::size_t len = sequence_length(text, start, bad);
    if (len != end - start || !is_white_space(decode(text, start, len))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace noteloom::vault
