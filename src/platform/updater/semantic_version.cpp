/*
 * Turns version text into a SemanticVersion, orders two of them and writes one back as text.
 * Parsing cuts the build part off first, then the pre-release, and demands exactly three numbers
 * from what remains, so each failure names the part at fault. Comparison walks the same fields
 * from major down to pre-release and stops at the first difference; build parts are kept for
 * printing but never affect the order.
 */
#include "platform/updater/semantic_version.h"

#include <charconv>

namespace noteloom {
namespace {

// Empty pieces are kept, so callers can refuse them: "" yields one empty part, and "1.0.0." yields
// four parts, which fails the count of three in parse().
std::vector<std::string> split_dots(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = text.find('.', start);
    parts.emplace_back(
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

bool is_numeric(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

Result<std::uint64_t> parse_number(std::string_view s) {
  // A lone "0" passes, but "01" is refused, so each number has a single spelling.
  if (!is_numeric(s) || (s.size() > 1 && s[0] == '0'))
    return fail("\"" + std::string(s) + "\" is not a version number.");
  std::uint64_t value = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // Digits beyond the range of 64 bits make from_chars report an error instead of wrapping around.
  if (ec != std::errc() || ptr != s.data() + s.size())
    return fail("\"" + std::string(s) + "\" is too large for a version number.");
  return value;
}

}  // namespace

Result<SemanticVersion> SemanticVersion::parse(std::string_view text) {
  SemanticVersion v;
  std::string_view core = text;
  // The plus must be handled before the dash, because a build part may itself contain a dash:
  // "1.0.0+a-b" has the build "a-b" and no pre-release.
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    v.build = split_dots(core.substr(plus + 1));
    core = core.substr(0, plus);
  }
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    v.pre_release = split_dots(core.substr(dash + 1));
    core = core.substr(0, dash);
  }
  // A bare trailing dash, as in "1.0.0-", arrives here as one empty part.
  for (const auto& part : v.pre_release) {
    if (part.empty()) return fail("The version \"" + std::string(text) + "\" has an empty pre-release part.");
  }
  for (const auto& part : v.build) {
    if (part.empty()) return fail("The version \"" + std::string(text) + "\" has an empty build part.");
  }
  auto numbers = split_dots(core);
  if (numbers.size() != 3)
    return fail("The version \"" + std::string(text) + "\" is not of the form major.minor.patch.");
  auto major = parse_number(numbers[0]);
  auto minor = parse_number(numbers[1]);
  auto patch = parse_number(numbers[2]);
  if (!major) return major.failure();
  if (!minor) return minor.failure();
  if (!patch) return patch.failure();
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

int SemanticVersion::compare(const SemanticVersion& other) const {
  auto cmp = [](auto a, auto b) { return a < b ? -1 : (a > b ? 1 : 0); };
  if (int c = cmp(major, other.major)) return c;
  if (int c = cmp(minor, other.minor)) return c;
  if (int c = cmp(patch, other.patch)) return c;
  // A missing pre-release counts as 1 and a present one as 0, so 1.0.0 against 1.0.0-rc gives 1,
  // and two plain releases give 0.
  if (pre_release.empty() || other.pre_release.empty()) {
    return cmp(pre_release.empty() ? 1 : 0, other.pre_release.empty() ? 1 : 0);
  }
  for (std::size_t i = 0; i < std::min(pre_release.size(), other.pre_release.size()); ++i) {
    const auto& a = pre_release[i];
    const auto& b = other.pre_release[i];
    const bool an = is_numeric(a), bn = is_numeric(b);
    // Comparing lengths before text gives numeric order without converting, so identifiers of any
    // length work: "2" sorts before "10" because 1 < 2 digits.
    if (an && bn) {
      if (int c = cmp(a.size(), b.size())) return c;  // no leading zeros: longer is larger
      if (int c = cmp(a, b)) return c;
    } else if (an != bn) {
      return an ? -1 : 1;  // numeric identifiers sort before alphanumeric ones
    } else if (int c = cmp(a, b)) {
      return c;
    }
  }
  // When all shared parts are equal, the longer list wins: alpha.1 outranks alpha.
  return cmp(pre_release.size(), other.pre_release.size());
}

std::string SemanticVersion::to_string() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (std::size_t i = 0; i < pre_release.size(); ++i) out += (i == 0 ? "-" : ".") + pre_release[i];
  for (std::size_t i = 0; i < build.size(); ++i) out += (i == 0 ? "+" : ".") + build[i];
  return out;
}

}  // namespace noteloom
