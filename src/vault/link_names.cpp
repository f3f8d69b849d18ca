#include "vault/link_names.h"

#include "vault/frontmatter.h"
#include "vault/unicode_text.h"

namespace noteloom::vault {

bool equals_ascii_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return false;
  }
  return true;
}

std::string_view link_page_name(std::string_view target) {
  return trim_unicode_space(target.substr(0, target.find('#')));
}

LinkTargetNames::LinkTargetNames(std::string_view path, std::optional<std::string> title) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  names_[static_cast<std::size_t>(Form::kStem)] = name.empty() ? std::string() : file_stem_text(name);
  std::string_view without_md = path;
  while (without_md.ends_with(".md")) without_md.remove_suffix(3);
  names_[static_cast<std::size_t>(Form::kPathWithoutMd)] = without_md;
  names_[static_cast<std::size_t>(Form::kPath)] = path;
  if (title) names_[static_cast<std::size_t>(Form::kTitle)] = std::string(trim_unicode_space(*title));
}

std::optional<LinkTargetNames::Form> LinkTargetNames::form_of(std::string_view link_target) const {
  const std::string_view page = link_page_name(link_target);
  if (page.empty()) return std::nullopt;
  for (std::size_t i = 0; i < names_.size(); ++i) {
    if (!names_[i].empty() && equals_ascii_ignoring_case(page, names_[i])) return static_cast<Form>(i);
  }
  return std::nullopt;
}

}  // namespace noteloom::vault
