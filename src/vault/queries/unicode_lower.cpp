/*
 * Lower-cases UTF-8 text in one pass, copying ASCII runs directly and decoding the other
 * characters one at a time. Decoded characters go through binary searches of sorted tables, except
 * U+0130 and capital sigma, which append_lowercase handles itself. Sigma depends on its
 * neighbours, so the source text is searched in both directions around it. The decoding helpers do
 * not check their input: callers must pass valid UTF-8, for which is_valid_utf8_fast is the test.
 */
#include "vault/queries/unicode_lower.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "vault/unicode_text.h"

namespace noteloom::vault {
namespace {

struct LowerPair {
  char32_t from;
  char32_t to;
};
struct CodeRange {
  char32_t first;
  char32_t last;
};

#include "vault/queries/unicode_lower_table.inc"

constexpr char32_t kCapitalSigma = 0x3A3;

// Finds the first range starting after `cp`; the one before it is then the sole candidate. This
// needs ranges sorted by `first` that do not overlap.
bool in_ranges(const CodeRange* begin, const CodeRange* end, char32_t cp) {
  const CodeRange* it = std::upper_bound(begin, end, cp, [](char32_t c, const CodeRange& r) { return c < r.first; });
  return it != begin && cp <= (it - 1)->last;
}

bool is_cased(char32_t cp) { return in_ranges(std::begin(kCasedRanges), std::end(kCasedRanges), cp); }
bool is_case_ignorable(char32_t cp) {
  return in_ranges(std::begin(kCaseIgnorableRanges), std::end(kCaseIgnorableRanges), cp);
}

// Needs kLowerPairs sorted by `from`. A character without a pair comes back unchanged.
char32_t simple_lower(char32_t cp) {
  const LowerPair* end = std::end(kLowerPairs);
  const LowerPair* it =
      std::lower_bound(std::begin(kLowerPairs), end, cp, [](const LowerPair& p, char32_t c) { return p.from < c; });
  return it != end && it->from == cp ? it->to : cp;
}

// `lead` must be the first byte of a valid sequence; a continuation byte would be taken for a
// two-byte lead.
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

char32_t decode_at(std::string_view s, std::size_t pos, std::size_t len) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  if (len == 1) return byte(pos);
  // The mask drops the lead byte's length bits: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes. C3 89
  // gives 3, then (3 << 6) | 9 = 0xC9.
  char32_t cp = byte(pos) & (0xFF >> (len + 1));
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (byte(pos + k) & 0x3F);
  return cp;
}

// The inverse of decode_at: 0x3C3 gives 0xC0 | 0xF and 0x80 | 0x03, the bytes CF 83.
void append_utf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The final-sigma context: skipping case-ignorable characters, is the next character (going
// backwards from `pos`, or forwards from it) cased?
bool cased_before(std::string_view s, std::size_t pos) {
  while (pos > 0) {
    // Steps back over continuation bytes (10xxxxxx) to the lead byte, so that a whole character is
    // decoded.
    std::size_t start = pos - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    const char32_t cp = decode_at(s, start, pos - start);
    if (!is_case_ignorable(cp)) return is_cased(cp);
    pos = start;
  }
  return false;
}

// `pos` must be at the start of a character, or at the end of the text, where the answer is false.
bool cased_after(std::string_view s, std::size_t pos) {
  while (pos < s.size()) {
    const std::size_t len = sequence_length(static_cast<unsigned char>(s[pos]));
    const char32_t cp = decode_at(s, pos, len);
    if (!is_case_ignorable(cp)) return is_cased(cp);
    pos += len;
  }
  return false;
}

}  // namespace

std::size_t first_non_ascii(std::string_view text) {
  const char* data = text.data();
  const std::size_t n = text.size();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, data + i, 8);
    // A set top bit in one of the eight bytes marks non-ASCII. The loop below then finds which
    // byte it is, and also covers a tail shorter than eight bytes.
    if (word & 0x8080808080808080ull) break;
  }
  for (; i < n; ++i) {
    if (static_cast<unsigned char>(data[i]) >= 0x80) return i;
  }
  return n;
}

bool is_valid_utf8_fast(std::string_view text) {
  // The ASCII prefix is valid by itself and ends on a character boundary, so checking the rest
  // gives the answer for the whole text.
  const std::size_t first = first_non_ascii(text);
  return first == text.size() || is_valid_utf8(text.substr(first));
}

// Keeps what `out` already holds and appends after it. `text` must not view `out`, whose buffer
// may move when resized.
void append_lowercase(std::string_view text, std::string& out) {
  const std::size_t base = out.size();
  out.resize(base + text.size());
  char* dst = out.data() + base;
  std::size_t i = 0;
  const std::size_t n = text.size();
  // ASCII runs are lower-cased in place of a copy; the first non-ASCII byte switches to decoding.
  for (;;) {
    const std::size_t ascii_end = i + first_non_ascii(text.substr(i));
    for (; i < ascii_end; ++i) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      *dst++ = static_cast<char>((c >= 'A' && c <= 'Z') ? c + 32 : c);
    }
    if (i == n) break;
    const std::size_t len = sequence_length(static_cast<unsigned char>(text[i]));
    const char32_t cp = decode_at(text, i, len);
    std::string mapped;
    // This one maps to two code points, which a LowerPair cannot hold.
    if (cp == 0x130) {
      mapped = "i\xCC\x87";  // i + COMBINING DOT ABOVE
    } else if (cp == kCapitalSigma) {
      // A sigma that ends a word becomes U+03C2, any other U+03C3. A lone sigma has no cased
      // character before it, so it takes the second form.
      const bool final = cased_before(text, i) && !cased_after(text, i + len);
      mapped = final ? "\xCF\x82" : "\xCF\x83";
    } else {
      append_utf8(simple_lower(cp), mapped);
    }
    // The mapped form may be shorter or longer than the source character: grow the output as needed.
    const std::size_t written = static_cast<std::size_t>(dst - out.data());
    const std::size_t remaining_source = n - (i + len);
    // Leaves one output byte per source byte still to come, which is what an ASCII run needs.
    // U+0130 grows from two bytes to three. The resize may move the buffer, so `dst` is derived
    // afresh below.
    out.resize(written + mapped.size() + remaining_source);
    std::memcpy(out.data() + written, mapped.data(), mapped.size());
    dst = out.data() + written + mapped.size();
    i += len;
  }
  out.resize(static_cast<std::size_t>(dst - out.data()));
}

std::string to_lowercase(std::string_view text) {
  std::string out;
  append_lowercase(text, out);
  return out;
}

}  // namespace noteloom::vault
