// The names a wikilink may use for a page, shared by the backlink scans, the link graph's index and
// the rewrite after a rename, so that a link counts, draws an edge and is rewritten alike.
//
// A link "[[target]]", "[[target|alias]]" or "[[target#heading]]" names a page by the part of its
// target before the first "#", trimmed of white space: the page's file stem, its vault-relative
// path with or without the ".md" endings, or its title (the title the "[[" completion inserts).
// Names compare ignoring the case of ASCII letters only.
//
//   LinkTargetNames plan("notes/plan.md", "Quarterly plan");
//   plan.matches(" Quarterly Plan #Goals");  // true
//   plan.matches("notes/plan");              // true
//
// Pure values; safe from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace noteloom::vault {

// Equality ignoring the case of the ASCII letters A-Z only.
bool equals_ascii_ignoring_case(std::string_view a, std::string_view b);

// The page name a link target holds: before its first "#", white space trimmed at both ends. A
// view into `target`.
std::string_view link_page_name(std::string_view target);

class LinkTargetNames {
 public:
  // The names of the page at vault-relative `path` whose title (when its header gives one) is
  // `title`. An empty title names nothing.
  explicit LinkTargetNames(std::string_view path, std::optional<std::string> title = std::nullopt);

  // Which name of the page the link target (as written) uses, or nullopt when it names another page.
  enum class Form : std::size_t { kStem, kPathWithoutMd, kPath, kTitle };
  std::optional<Form> form_of(std::string_view link_target) const;
  bool matches(std::string_view link_target) const { return form_of(link_target).has_value(); }

 private:
  std::array<std::string, 4> names_;  // by Form; empty when the page has none (no header title)
};

}  // namespace noteloom::vault
