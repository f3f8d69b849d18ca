// Query parameters as Boost.URL splits and decodes them, including the targets its grammar refuses,
// which are taken as they came.
#include "lib/url_query.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace noteloom {
namespace {

struct Param {
  std::string raw_key;
  std::string raw_value;
  bool has_value;
  std::string key;
  std::string value;
  bool operator==(const Param&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Param& p) {
  return out << "{" << p.raw_key << "|" << p.raw_value << "|" << p.has_value << "|" << p.key << "|" << p.value
             << "}";
}

std::vector<Param> params_of(std::string_view target, bool plus_is_space) {
  std::vector<Param> out;
  for (const auto& p : query_params(query_of(target), plus_is_space)) {
    out.push_back({std::string(p.raw_key), std::string(p.raw_value), p.has_value, p.key, p.value});
  }
  return out;
}

TEST(UrlQuery, TargetsTable) {
  struct Case {
    std::string target;
    bool plus_is_space;
    std::vector<Param> params;
  };
  const std::vector<Case> cases = {
      {"/plain", false, {}},
      {"/?token=abc", false, {{"token", "abc", true, "token", "abc"}}},
      {"/?a=x+y", false, {{"a", "x+y", true, "a", "x+y"}}},
      {"/?a=x+y", true, {{"a", "x+y", true, "a", "x y"}}},
      {"/?a%20b=x%20y", false, {{"a%20b", "x%20y", true, "a b", "x y"}}},
      {"/?a=%zz&b=%4", false, {{"a", "%zz", true, "a", "%zz"}, {"b", "%4", true, "b", "%4"}}},
      {"/?a=100%", true, {{"a", "100%", true, "a", "100%"}}},
      {"/?a=%41%42", false, {{"a", "%41%42", true, "a", "AB"}}},
      {"/?state=1&state=2", false, {{"state", "1", true, "state", "1"}, {"state", "2", true, "state", "2"}}},
      {"/?a=&b&=c", false, {{"a", "", true, "a", ""}, {"b", "", false, "b", ""}, {"", "c", true, "", "c"}}},
      {"/?a&&b", false, {{"a", "", false, "a", ""}, {"", "", false, "", ""}, {"b", "", false, "b", ""}}},
      // The query runs to the end of the target: a fragment is part of the last value.
      {"/?a=1#frag&b=2", false, {{"a", "1#frag", true, "a", "1#frag"}, {"b", "2", true, "b", "2"}}},
      {"/?a=x y\"<>\\^`{|}", false, {{"a", "x y\"<>\\^`{|}", true, "a", "x y\"<>\\^`{|}"}}},
      {"/?a=\xC3\xA9&b=%C3%A9",
       false,
       {{"a", "\xC3\xA9", true, "a", "\xC3\xA9"}, {"b", "%C3%A9", true, "b", "\xC3\xA9"}}},
      {"/?a=?/:@!$'()*,;", false, {{"a", "?/:@!$'()*,;", true, "a", "?/:@!$'()*,;"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(params_of(c.target, c.plus_is_space), c.params) << c.target;
}

TEST(UrlQuery, QueryOfATarget) {
  EXPECT_EQ(query_of("/path"), "");
  EXPECT_EQ(query_of("/path?"), "");
  EXPECT_EQ(query_of("/path?a=1?b#c"), "a=1?b#c");
}

}  // namespace
}  // namespace noteloom
