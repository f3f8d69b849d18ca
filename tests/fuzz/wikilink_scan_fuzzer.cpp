// libFuzzer target for the wikilink scanners: on any input they must give exactly the matches the
// regular expressions they stand in for give (leftmost-first, non-overlapping, left to right).
// Built and run by scripts/fuzz.sh.
#include <cstddef>
#include <cstdint>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "vault/queries/wikilink_scan.h"

using noteloom::fuzz::check;

namespace {

const std::regex& link_pattern() {
  static const std::regex pattern(R"(\[\[([^\]|\n]+)(?:\|[^\]\n]+)?\]\])");
  return pattern;
}

const std::regex& statistics_pattern() {
  static const std::regex pattern(R"(\[\[([^\]]+)\]\])");
  return pattern;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  std::vector<std::string> scanned;
  noteloom::vault::for_each_wikilink(text, [&](std::string_view target) {
    scanned.emplace_back(target);
    return true;
  });
  std::vector<std::string> expected;
  for (std::sregex_iterator it(text.begin(), text.end(), link_pattern()), end; it != end; ++it) {
    expected.push_back((*it)[1].str());
  }
  check(scanned == expected);

  const auto counted = static_cast<std::size_t>(std::distance(
      std::sregex_iterator(text.begin(), text.end(), statistics_pattern()), std::sregex_iterator()));
  check(noteloom::vault::count_bracket_links(text) == counted);
  return 0;
}
