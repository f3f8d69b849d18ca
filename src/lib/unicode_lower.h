// Lower-casing for the case-insensitive queries (search, tag pages, page-list order): the Unicode
// default lower-case mapping of every character, full mapping (U+0130 becomes two characters)
// with the final-sigma rule, and an ASCII fast path for the common case.
//
//   std::string key = to_lowercase("ΟΔΟΣ Straße");   // "οδος straße"
//
// Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace noteloom {

// Byte offset of the first byte >= 0x80 in `text`, or text.size() when it is all ASCII.
std::size_t first_non_ascii(std::string_view text);

// Appends the lower-case form of `text` to `out`. REQUIRES: `text` is well-formed UTF-8.
void append_lowercase(std::string_view text, std::string& out);

// Offset of the first occurrence of `needle` in to_lowercase(text), or npos; 0 for an empty
// needle. Lower-cases a piece at a time into `scratch` (its contents are dropped), never the whole
// text at once. REQUIRES: `text` is well-formed UTF-8.
std::size_t find_in_lowercase(std::string_view text, std::string_view needle, std::string& scratch);

// The lower-case form of `text`. REQUIRES: `text` is well-formed UTF-8.
std::string to_lowercase(std::string_view text);

// Copies `n` bytes from `from` to `to` with "A".."Z" lower-cased and every other byte as it is;
// `to` may be `from`.
void lower_ascii_bytes(const char* from, std::size_t n, char* to);

// Offset of the first occurrence of `needle` (lower-case ASCII) in `text` with its ASCII letters
// lower-cased (other bytes unchanged), or npos; 0 for an empty needle. Works through a small
// buffer, never a lower-cased copy of the whole text.
std::size_t find_ascii_ignoring_case(std::string_view text, std::string_view needle);

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF);
// ASCII runs are checked many bytes at a time, each sequence by the JSON writers' own rule.
bool is_valid_utf8(std::string_view text);

}  // namespace noteloom
