#include "lib/unicode_lower.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "lib/json_text_bytes.h"

namespace noteloom {
namespace {

struct LowerPair {
  char32_t from;
  char32_t to;
};
struct CodeRange {
  char32_t first;
  char32_t last;
};

#include "lib/unicode_lower_table.inc"

constexpr char32_t kCapitalSigma = 0x3A3;

bool in_ranges(const CodeRange* begin, const CodeRange* end, char32_t cp) {
  const CodeRange* it =
      std::upper_bound(begin, end, cp, [](char32_t c, const CodeRange& r) { return c < r.first; });
  return it != begin && cp <= (it - 1)->last;
}

bool is_cased(char32_t cp) { return in_ranges(std::begin(kCasedRanges), std::end(kCasedRanges), cp); }
bool is_case_ignorable(char32_t cp) {
  return in_ranges(std::begin(kCaseIgnorableRanges), std::end(kCaseIgnorableRanges), cp);
}

char32_t simple_lower(char32_t cp) {
  const LowerPair* end = std::end(kLowerPairs);
  const LowerPair* it = std::lower_bound(std::begin(kLowerPairs), end, cp,
                                         [](const LowerPair& p, char32_t c) { return p.from < c; });
  return it != end && it->from == cp ? it->to : cp;
}

std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

char32_t decode_at(std::string_view s, std::size_t pos, std::size_t len) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  if (len == 1) return byte(pos);
  char32_t cp = byte(pos) & (0xFF >> (len + 1));
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (byte(pos + k) & 0x3F);
  return cp;
}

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
    std::size_t start = pos - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    const char32_t cp = decode_at(s, start, pos - start);
    if (!is_case_ignorable(cp)) return is_cased(cp);
    pos = start;
  }
  return false;
}

bool cased_after(std::string_view s, std::size_t pos) {
  while (pos < s.size()) {
    const std::size_t len = sequence_length(static_cast<unsigned char>(s[pos]));
    const char32_t cp = decode_at(s, pos, len);
    if (!is_case_ignorable(cp)) return is_cased(cp);
    pos += len;
  }
  return false;
}

// The first byte at or after `p` with its high bit set, or `end`. Pages are mostly ASCII: whole
// blocks of 32 bytes (8 without SSE2) are tested at once.
const unsigned char* skip_ascii(const unsigned char* p, const unsigned char* end) {
#if defined(__SSE2__)
  while (end - p >= 32) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const auto high =
        static_cast<unsigned>(_mm_movemask_epi8(a)) | (static_cast<unsigned>(_mm_movemask_epi8(b)) << 16);
    if (high != 0) return p + __builtin_ctz(high);
    p += 32;
  }
#endif
  while (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    if ((word & 0x8080808080808080ull) != 0) break;
    p += 8;
  }
  while (p < end && *p < 0x80) ++p;
  return p;
}

}  // namespace

// Without a branch per byte: texts mix cases at random, which a branch would mispredict. The
// compiler keeps the loop a byte a step (its source may be its target), so sixteen bytes are
// lowered a step by hand.
void lower_ascii_bytes(const char* from, std::size_t n, char* to) {
  std::size_t i = 0;
#if defined(__SSE2__)
  // A byte is a capital when, moved so that "A" is the least signed byte, it is below "A" + 26.
  const __m128i shift = _mm_set1_epi8(static_cast<char>(0x80 - 'A'));
  const __m128i past_z = _mm_set1_epi8(static_cast<char>(-0x80 + 26));
  const __m128i case_bit = _mm_set1_epi8(0x20);
  for (; i + 16 <= n; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
    const __m128i capital = _mm_cmplt_epi8(_mm_add_epi8(block, shift), past_z);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i),
                     _mm_or_si128(block, _mm_and_si128(capital, case_bit)));
  }
#endif
  for (; i < n; ++i) {
    const bool capital = static_cast<unsigned char>(from[i] - 'A') < 26;
    to[i] = static_cast<char>(from[i] | (static_cast<int>(capital) << 5));
  }
}

std::size_t find_ascii_ignoring_case(std::string_view text, std::string_view needle) {
  if (needle.empty()) return 0;
  constexpr std::size_t kBlock = 16384;
  const std::size_t m = needle.size();
  if (m > text.size()) return std::string_view::npos;
  if (m > kBlock / 2) {
    std::string lowered(text.size(), '\0');
    lower_ascii_bytes(text.data(), text.size(), lowered.data());
    const std::size_t at = lowered.find(needle);
    return at;
  }
  char block[kBlock];
  // Each block starts m - 1 bytes before the end of the one before, so no match is cut in two.
  for (std::size_t start = 0;;) {
    const std::size_t len = std::min(kBlock, text.size() - start);
    lower_ascii_bytes(text.data() + start, len, block);
    if (const void* hit = ::memmem(block, len, needle.data(), m)) {
      return start + static_cast<std::size_t>(static_cast<const char*>(hit) - block);
    }
    if (start + len == text.size()) return std::string_view::npos;
    start += len - (m - 1);
  }
}

std::size_t first_non_ascii(std::string_view text) {
  const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
  return static_cast<std::size_t>(skip_ascii(begin, begin + text.size()) - begin);
}

bool is_valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* const end = p + text.size();
  while (p < end) {
    p = skip_ascii(p, end);
    if (p == end) break;
    const std::size_t size = utf8_sequence(p, end);
    if (size == 0) return false;
    p += size;
  }
  return true;
}

namespace {

// Appends the lower-case form of text[from, to) to `out`; the final-sigma context is read from the
// whole `text`. REQUIRES: `from` and `to` are character boundaries.
void append_lowercase_range(std::string_view text, std::size_t from, std::size_t to, std::string& out) {
  out.reserve(out.size() + (to - from));
  std::size_t i = from;
  // ASCII runs are copied and lower-cased in place, eight bytes at a time; the first non-ASCII
  // byte switches to decoding one character.
  for (;;) {
    const std::size_t ascii_end = i + first_non_ascii(text.substr(i, to - i));
    if (ascii_end > i) {
      const std::size_t at = out.size();
      out.append(text.data() + i, ascii_end - i);
      lower_ascii_bytes(out.data() + at, ascii_end - i, out.data() + at);
      i = ascii_end;
    }
    if (i == to) break;
    const std::size_t len = sequence_length(static_cast<unsigned char>(text[i]));
    const char32_t cp = decode_at(text, i, len);
    if (cp == 0x130) {
      out.append("i\xCC\x87");  // i + COMBINING DOT ABOVE
    } else if (cp == kCapitalSigma) {
      const bool final = cased_before(text, i) && !cased_after(text, i + len);
      out.append(final ? "\xCF\x82" : "\xCF\x83");
    } else {
      append_utf8(simple_lower(cp), out);
    }
    i += len;
  }
}

}  // namespace

void append_lowercase(std::string_view text, std::string& out) {
  append_lowercase_range(text, 0, text.size(), out);
}

std::size_t find_in_lowercase(std::string_view text, std::string_view needle, std::string& scratch) {
  if (needle.empty()) return 0;
  constexpr std::size_t kPiece = 16384;
  const std::size_t keep = needle.size() - 1;
  std::size_t base = 0;  // offset of scratch[0] in the lower-cased text
  scratch.clear();
  for (std::size_t from = 0; from < text.size();) {
    std::size_t to = std::min(text.size(), from + kPiece);
    while (to < text.size() && (static_cast<unsigned char>(text[to]) & 0xC0) == 0x80) ++to;
    append_lowercase_range(text, from, to, scratch);
    if (const void* hit = ::memmem(scratch.data(), scratch.size(), needle.data(), needle.size())) {
      return base + static_cast<std::size_t>(static_cast<const char*>(hit) - scratch.data());
    }
    // The last needle.size() - 1 bytes go on to the next piece, so no match is cut in two.
    if (scratch.size() > keep) {
      base += scratch.size() - keep;
      scratch.erase(0, scratch.size() - keep);
    }
    from = to;
  }
  return std::string_view::npos;
}

std::string to_lowercase(std::string_view text) {
  std::string out;
  append_lowercase(text, out);
  return out;
}

}  // namespace noteloom
