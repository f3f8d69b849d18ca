// Reading members of the JSON values a journal record holds (cloud replies, revisions, metadata),
// where an absent member and one of another type mean the same: not there. Pure.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lib/json.h"

namespace noteloom::sync::document_bundles {

// The member `key` of `value`, or JSON null when `value` is no object or lacks it.
inline const Json& member(const Json& value, const char* key) {
  static const Json kAbsent;
  if (!value.is_object()) return kAbsent;
  auto found = value.find(key);
  return found == value.end() ? kAbsent : *found;
}

// The member `key` of `value` when it is a JSON string.
inline std::optional<std::string> text_member(const Json& value, const char* key) {
  const Json& found = member(value, key);
  if (!found.is_string()) return std::nullopt;
  return found.get<std::string>();
}

// Whether `value` is a JSON string equal to `expected`.
inline bool is_text_equal(const Json& value, std::string_view expected) {
  return value.is_string() && value.get_ref<const std::string&>() == expected;
}

}  // namespace noteloom::sync::document_bundles
