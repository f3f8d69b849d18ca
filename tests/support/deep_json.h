// JSON nested to a chosen depth, as text and as a value, for the tests of the nesting bound.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "lib/json.h"

namespace noteloom::testing {

enum class Nesting { kArrays, kObjects, kMixed };

inline const char* nesting_name(Nesting nesting) {
  switch (nesting) {
    case Nesting::kArrays:
      return "arrays";
    case Nesting::kObjects:
      return "objects";
    default:
      return "mixed";
  }
}

inline constexpr Nesting kAllNestings[] = {Nesting::kArrays, Nesting::kObjects, Nesting::kMixed};

// Level `level` (0 outermost) of `nesting` is an array or an object; mixed alternates.
inline bool level_is_array(Nesting nesting, std::size_t level) {
  return nesting == Nesting::kArrays || (nesting == Nesting::kMixed && level % 2 == 0);
}

// `depth` levels around the number 1: [[1]], {"k":{"k":1}}, [{"k":[1]}].
inline std::string deep_json_text(Nesting nesting, std::size_t depth) {
  std::string open, close;
  for (std::size_t level = 0; level < depth; ++level) {
    open += level_is_array(nesting, level) ? "[" : "{\"k\":";
    close += level_is_array(nesting, depth - 1 - level) ? "]" : "}";
  }
  return open + "1" + close;
}

// The value of deep_json_text(nesting, depth), built inside out without copying (a copy recurses
// once per level).
inline Json deep_json_value(Nesting nesting, std::size_t depth) {
  Json value = 1;
  for (std::size_t level = depth; level-- > 0;) {
    Json outer = level_is_array(nesting, level) ? Json::array() : Json::object();
    if (outer.is_array()) {
      outer.push_back(std::move(value));
    } else {
      outer["k"] = std::move(value);
    }
    value = std::move(outer);
  }
  return value;
}

}  // namespace noteloom::testing
