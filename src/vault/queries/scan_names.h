// Name and path tests shared by the whole-vault queries' walk rules.
#pragma once

#include <string>
#include <string_view>

namespace noteloom::vault {

// True when the name's extension (the text after its last ".", for a name that does not begin with
// that ".") is exactly "md": "x.md" and "a.b.md" yes; ".md", "x.MD" and "md" no.
bool has_md_extension(std::string_view name);

// True when some "/"-separated component of `rel_path` is hidden by is_hidden.
bool has_hidden_component(std::string_view rel_path);

// `bytes` as UTF-8, invalid sequences replaced by U+FFFD (a plain copy when already valid).
std::string lossy_text(std::string_view bytes);

}  // namespace noteloom::vault
