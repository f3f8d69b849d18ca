// Name and path tests shared by the whole-vault queries' walk rules.
#pragma once

#include <string>
#include <string_view>

#include "vault/queries/vault_walk.h"

namespace noteloom::vault {

// True when the name's extension (the text after its last ".", for a name that does not begin with
// that ".") is exactly "md": "x.md" and "a.b.md" yes; ".md", "x.MD" and "md" no.
bool has_md_extension(std::string_view name);

// True when some "/"-separated component of `rel_path` is hidden by is_hidden.
bool has_hidden_component(std::string_view rel_path);

// The walk of every query that lists the user's pages (search, page lists, tags, page metadata and
// the property registry): ".md" names, nothing named by or below a hidden name (is_hidden), so the
// trash, dot folders, folder markers and "_meta" with its templates and history stay out. A folder
// whose name ends in ".md" passes too; it then fails to read and is left out.
WalkRules user_page_walk_rules();

// `bytes` as UTF-8, invalid sequences replaced by U+FFFD (a plain copy when already valid).
std::string lossy_text(std::string_view bytes);

}  // namespace noteloom::vault
