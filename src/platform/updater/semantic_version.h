// Semantic versions ("1.0.0-alpha.1+build.5"): parsed strictly and ordered as releases are.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"

namespace noteloom {

struct SemanticVersion {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre_release;
  std::vector<std::string> build;

  static Result<SemanticVersion> parse(std::string_view text);
  // Orders by major, minor, patch, then pre-release (a release outranks its pre-releases).
  int compare(const SemanticVersion& other) const;
  std::string to_string() const;
};

}  // namespace noteloom
