// Hand scanners for the two wikilink patterns of the whole-vault queries, with the semantics of
// leftmost-first regular-expression matching of non-overlapping matches from left to right, in
// time linear in the text (no backtracking, no regex engine):
//
//   link pattern       \[\[([^\]|\n]+)(?:\|[^\]\n]+)?\]\]   "[[target]]" or "[[target|alias]]"
//                      on one line; the target excludes "]", "|" and line feeds.
//   statistics pattern \[\[([^\]]+)\]\]                     anything but "]" between "[[" and "]]",
//                      line feeds and "|" included.
//
//   for_each_wikilink("see [[Plan|the plan]]", [](std::string_view target) { ...; return true; });
//   // target == "Plan"
//
// Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace noteloom::vault {

// Position of the first of the bytes `a`, `b` and `c` at or after `from`, or text.size(). Link
// targets run to tens of bytes, so sixteen bytes are tested at a time.
inline std::size_t find_first_of3(std::string_view text, std::size_t from, char a, char b, char c) {
  const char* data = text.data();
  const std::size_t n = text.size();
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b), vc = _mm_set1_epi8(c);
  for (; from + 16 <= n; from += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + from));
    const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, va), _mm_cmpeq_epi8(block, vb)),
                                      _mm_cmpeq_epi8(block, vc));
    const int mask = _mm_movemask_epi8(hits);
    if (mask != 0) return from + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
#endif
  while (from < n && data[from] != a && data[from] != b && data[from] != c) ++from;
  return from;
}

// Position of the next "[[" at or after `from`, or npos.
inline std::size_t find_double_bracket(std::string_view text, std::size_t from) {
  const char* data = text.data();
  const std::size_t n = text.size();
  while (from + 1 < n) {
    const void* hit = std::memchr(data + from, '[', n - from - 1);
    if (hit == nullptr) return std::string_view::npos;
    const std::size_t p = static_cast<std::size_t>(static_cast<const char*>(hit) - data);
    if (data[p + 1] == '[') return p;
    from = p + 2;  // data[p + 1] is not "[", so neither p nor p + 1 starts a "[["
  }
  return std::string_view::npos;
}

// Calls on_link(target) for every match of the link pattern, left to right, with the target
// (capture group 1) as written. on_link returns false to stop the scan.
template <typename OnLink>
void for_each_wikilink(std::string_view text, OnLink&& on_link) {
  const std::size_t n = text.size();
  std::size_t from = 0;
  for (;;) {
    const std::size_t p = find_double_bracket(text, from);
    if (p == std::string_view::npos) return;
    const std::size_t t = p + 2;
    const std::size_t q = find_first_of3(text, t, ']', '|', '\n');
    // Every later start before q would meet the same stop character at q with the same outcome,
    // so a failed attempt resumes the search at q.
    from = q;
    if (q == t || q == n || text[q] == '\n') continue;
    std::size_t end = 0;
    if (text[q] == ']') {
      if (q + 1 < n && text[q + 1] == ']') end = q + 2;
    } else {  // "|": an alias of at least one character, then "]]"
      const std::size_t r = find_first_of3(text, q + 1, ']', '\n', '\n');
      if (r > q + 1 && r + 1 < n && text[r] == ']' && text[r + 1] == ']') end = r + 2;
    }
    if (end == 0) continue;
    if (!on_link(text.substr(t, q - t))) return;
    from = end;
  }
}

// The number of matches of the statistics pattern.
inline std::size_t count_bracket_links(std::string_view text) {
  const std::size_t n = text.size();
  std::size_t count = 0;
  std::size_t from = 0;
  for (;;) {
    const std::size_t p = find_double_bracket(text, from);
    if (p == std::string_view::npos) return count;
    const std::size_t t = p + 2;
    const std::size_t q = text.find(']', t);
    if (q == std::string_view::npos) return count;  // no "]" left: nothing later can match either
    if (q > t && q + 1 < n && text[q + 1] == ']') {
      ++count;
      from = q + 2;
    } else {
      from = q == t ? t : q;
    }
  }
}

}  // namespace noteloom::vault
