/*
 * Tests entry names for the page extension and hidden components, builds the walk rules from those
 * tests, and turns raw bytes into valid UTF-8.
 */
#include "vault/queries/scan_names.h"

#include "lib/unicode_lower.h"
#include "vault/unicode_text.h"
#include "vault/vault_paths.h"

namespace noteloom::vault {

bool has_md_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot > 0 && name.substr(dot + 1) == "md";
}

bool has_hidden_component(std::string_view rel_path) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = rel_path.find('/', start);
    if (is_hidden(rel_path.substr(
            start, slash == std::string_view::npos ? std::string_view::npos : slash - start))) {
      return true;
    }
    // No further slash means the piece just tested was the last: "a/b.md" is tested as "a", then
    // "b.md".
    if (slash == std::string_view::npos) return false;
    start = slash + 1;
  }
}

WalkRules user_page_walk_rules() {
  WalkRules rules;
  rules.descend = [](const WalkEntry& dir) { return !is_hidden(dir.name()); };
  // The root skips the hidden-name test but still needs the extension: a root named ".notes.md" is
  // kept, one named ".notes" is not.
  rules.keep = [](const WalkEntry& entry) {
    return has_md_extension(entry.name()) && (entry.is_root || !is_hidden(entry.name()));
  };
  return rules;
}

std::string lossy_text(std::string_view bytes) {
  return is_valid_utf8(bytes) ? std::string(bytes) : to_utf8_lossy(bytes);
}

}  // namespace noteloom::vault
