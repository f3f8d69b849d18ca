// The page header ("frontmatter") and its readers.
//
// A page may begin with "---\n"; the header then runs to the first later "\n---" (whatever follows
// those dashes on their line is ignored). Each header line holding ":" is a property: key before
// the first ":", value after it, both trimmed of Unicode white space, the value then stripped of
// double quotes at either end. Nothing else (nesting, escapes, multi-line values) is interpreted.
//
//   auto fm = parse_frontmatter("---\ntitle: Alpha\n---\nBody");   // fm->title == "Alpha"
//   strip_frontmatter_body("---\ntitle: Alpha\n---\nBody");        // "Body"
//
// Every function here is pure, holds no state and may be called from any thread. The readers look
// only at the header: the body is scanned once for the closing marker and never split.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vault/vault_records.h"

namespace noteloom::vault {

// The header text, without its opening and closing markers; absent when the page has none.
// "---\n---" has no header and "---\n\n---" an empty one.
std::optional<std::string_view> header_text(std::string_view page_text);

// The full reader. Absent when the page has no header; otherwise a record (possibly with every
// field absent). For repeated keys the last non-empty value wins; empty values are ignored.
std::optional<Frontmatter> parse_frontmatter(std::string_view page_text);

// Tags from one header value that has already been trimmed and unquoted: "[a, b]", "a, b",
// "[[a]]" and quoted items all give the tags in written order; empty pieces are dropped.
std::vector<std::string> extract_tags_list(std::string_view value);

// The light reader: the value of the first header line that begins (after trimming) with `key`
// immediately followed by ":", trimmed and unquoted, possibly empty. Empty when no line matches
// or the page has no header.
std::string extract_simple_prop(std::string_view page_text, std::string_view key);

// The first "title:" header value: absent when no line begins "title:", a present empty text when
// that line's value is empty.
std::optional<std::string> extract_title_from_frontmatter_str(std::string_view page_text);

// The light reader for several keys in one pass over the header: values[i] is what
// extract_simple_prop gives for keys[i], or absent when no line matches (as for the title).
// `values` holds as many entries as `keys`, and no key holds ":".
void extract_simple_props(std::string_view page_text, std::span<const std::string_view> keys,
                          std::span<std::optional<std::string>> values);

// The page body: the text after the closing marker's "\n---", less one directly following line
// feed; the whole text when there is no header. A view into `page_text`.
std::string_view strip_frontmatter_body(std::string_view page_text);

// The file stem that stands in for a page's title when its header gives none: the file name
// without its last extension ("notes.final.md" -> "notes.final"), UTF-8 with invalid bytes replaced.
std::string file_stem_text(std::string_view file_name);

// The same stem as raw bytes, a view into `file_name`. The rules of a path's stem: only the part
// after the last "/" counts; a name whose last "." is its first character (".profile"), a name
// without a ".", and ".." are their own stem.
std::string_view file_stem_view(std::string_view file_name);

}  // namespace noteloom::vault
