// The assistant proxy's allow-list: routes, methods, and queries read as HTML forms.
#include <gtest/gtest.h>

#include "sync/api/quibb_allow_list.h"

namespace noteloom::sync {
namespace {

// One row of a table: a request and the verdict it must get. A query, where there is one, is part
// of `path`, so the function has to split it off itself.
struct Case {
  const char* why;
  std::string method;
  std::string path;
  bool admitted;
};

// Rows are checked with EXPECT, so after a failing row the later ones still run. They share one
// source line, and the message is what tells them apart.
void expect_all(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    // The printed path is cut at 120 characters because one row is 10,001 bytes long. substr gives
    // a shorter path whole, and position 0 is valid even for the empty path.
    EXPECT_EQ(valid_quibb_request_path(c.method, c.path), c.admitted)
        << c.why << ": " << c.method << " " << c.path.substr(0, 120);
  }
}

// std::string's own fill constructor repeats a single char; this repeats a longer unit, such as
// the six-byte escape "%C3%A9". With `times` at 0 the result is empty.
std::string repeat(std::string_view text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// These rows have no query and fix the rules for the path alone. The length counts the leading
// slash: "/" plus 9,999 letters is 10,000 bytes and passes, one letter more fails. The empty path
// passes, though a path with text has to start with a slash.
TEST(QuibbAllowList, RoutesAndMethods) {
  expect_all({
      {"the list", "GET", "/conversations", true},
      {"PUT is no assistant method", "PUT", "/conversations", false},
      {"HEAD neither", "HEAD", "/conversations", false},
      {"methods are upper case", "get", "/conversations", false},
      {"any route without a query", "PATCH", "/projects/p-1/memory_items", true},
      {"DELETE", "DELETE", "/conversations/x", true},
      {"the empty path", "GET", "", true},
      {"a full stop", "GET", "/x.y", false},
      {"a blank", "GET", "/x y", false},
      {"an escape", "GET", "/x%2Fy", false},
      {"non-ASCII", "GET", "/caf\xC3\xA9", false},
      {"no leading slash", "GET", "conversations", false},
      {"a fragment", "GET", "/conversations#top", false},
      {"10,000 bytes", "POST", "/" + std::string(9'999, 'a'), true},
      {"10,001 bytes", "POST", "/" + std::string(10'000, 'a'), false},
  });
}

// A path admitted without a query can fail with one: DELETE of /conversations/x passes above, but
// here an id needs 8 to 80 bytes. One conversation takes limit and cursor but not order, q or
// folderId. limit is compared as a number from 1 to 100, so "007" is 7. The length of q counts
// decoded characters: 500 times "%C3%A9" is 3,000 bytes of path yet 500 characters, and passes.
TEST(QuibbAllowList, QueriesOnlyOnGetOfConversations) {
  // Sits on the lower bound: a folderId one byte shorter is refused below.
  const std::string id8 = "abcdefgh";
  expect_all({
      {"a query only with GET", "POST", "/conversations?limit=5", false},
      {"limit 0", "GET", "/conversations?limit=0", false},
      {"limit 101", "GET", "/conversations?limit=101", false},
      {"limit and order", "GET", "/conversations?limit=100&order=oldest", true},
      {"a name twice", "GET", "/conversations?q=a&q=b", false},
      {"an id of 3", "GET", "/conversations/abc?cursor=x", false},
      {"an id of 8", "GET", "/conversations/" + id8 + "?cursor=x", true},
      {"an id of 80", "GET", "/conversations/" + std::string(80, 'a') + "?limit=1", true},
      {"an id of 81", "GET", "/conversations/" + std::string(81, 'a') + "?limit=1", false},
      {"order on one conversation", "GET", "/conversations/" + id8 + "?order=newest", false},
      {"q on one conversation", "GET", "/conversations/" + id8 + "?q=x", false},
      {"folderId on one conversation", "GET", "/conversations/" + id8 + "?folderId=" + id8, false},
      {"another route", "GET", "/projects?limit=5", false},
      {"below one conversation", "GET", "/conversations/" + id8 + "/turns?limit=5", false},
      {"an empty query", "GET", "/conversations?", false},
      {"an unknown name", "GET", "/conversations?sort=x", false},
      {"an empty name", "GET", "/conversations?=x", false},
      {"limit with leading zeros", "GET", "/conversations?limit=007", true},
      {"limit 100 with leading zeros", "GET", "/conversations?limit=00100", true},
      {"limit with a sign", "GET", "/conversations?limit=+5", false},
      {"limit 256", "GET", "/conversations?limit=256", false},
      {"limit empty", "GET", "/conversations?limit=", false},
      {"order", "GET", "/conversations?order=newest", true},
      {"order of another word", "GET", "/conversations?order=Newest", false},
      {"q empty", "GET", "/conversations?q=", true},
      {"q of 500 characters", "GET", "/conversations?q=" + repeat("%C3%A9", 500), true},
      {"q of 501 characters", "GET", "/conversations?q=" + repeat("%C3%A9", 501), false},
      {"cursor of 2,048", "GET", "/conversations?cursor=" + std::string(2048, 'c'), true},
      {"cursor of 2,049", "GET", "/conversations?cursor=" + std::string(2049, 'c'), false},
      {"cursor empty", "GET", "/conversations?cursor=", false},
      {"cursor with a full stop", "GET", "/conversations?cursor=a.b", false},
      {"folderId of 8", "GET", "/conversations?folderId=" + id8, true},
      {"folderId of 7", "GET", "/conversations?folderId=abcdefg", false},
      {"folderId of 80", "GET", "/conversations?folderId=" + std::string(80, 'f'), true},
      {"folderId of 81", "GET", "/conversations?folderId=" + std::string(81, 'f'), false},
  });
}

// Names are compared after decoding, so "li%6Dit" repeats limit. "order==newest" has the value
// "=newest", which is neither word order takes. A name without "=" has an empty value, which q
// allows and limit does not. "?&" passes although the bare "?" fails above. The control check also
// sees decoded characters: C2 85 and C2 9F are U+0085 and U+009F, and C2 A0 is the first character
// past that range.
TEST(QuibbAllowList, QueriesAreReadAsForms) {
  expect_all({
      // "+" is a blank.
      {"a blank in q", "GET", "/conversations?q=a+b", true},
      {"a blank after order", "GET", "/conversations?order=newest+", false},
      {"a blank in a cursor", "GET", "/conversations?cursor=a+b", false},
      {"an escaped plus in a cursor", "GET", "/conversations?cursor=a%2Bb", false},
      // Empty pieces are skipped.
      {"a doubled &", "GET", "/conversations?limit=5&&order=newest", true},
      {"& at both ends", "GET", "/conversations?&limit=5&", true},
      {"nothing but &", "GET", "/conversations?&", true},
      // The first "=" splits name from value.
      {"= inside q", "GET", "/conversations?q=a=b", true},
      {"= starting the value", "GET", "/conversations?order==newest", false},
      {"a name without =", "GET", "/conversations?q", true},
      {"limit without =", "GET", "/conversations?limit", false},
      // Escapes.
      {"an escaped name", "GET", "/conversations?%6Frder=oldest", true},
      {"an escaped value", "GET", "/conversations?order=%6Fldest", true},
      {"two-byte UTF-8", "GET", "/conversations?q=%C3%A9", true},
      {"raw UTF-8", "GET", "/conversations?q=\xC3\xA9", true},
      {"a bad escape", "GET", "/conversations?q=%zz", false},
      {"a short escape", "GET", "/conversations?q=%4", false},
      {"a lone %", "GET", "/conversations?q=%", false},
      {"a cut UTF-8 sequence", "GET", "/conversations?q=%C3", false},
      {"a byte that is never UTF-8", "GET", "/conversations?q=%FF", false},
      {"raw bytes that are not UTF-8", "GET", "/conversations?q=\xFF", false},
      {"a bad escape in an unused piece", "GET", "/conversations?limit=5&%", false},
      // A name repeated once decoded.
      {"q and %71", "GET", "/conversations?q=a&%71=b", false},
      {"limit and li%6Dit", "GET", "/conversations?limit=5&li%6Dit=6", false},
      // Control characters in values.
      {"NUL", "GET", "/conversations?q=%00", false},
      {"a line feed", "GET", "/conversations?q=a%0Ab", false},
      {"DEL", "GET", "/conversations?q=%7F", false},
      {"U+0085", "GET", "/conversations?q=%C2%85", false},
      {"U+009F", "GET", "/conversations?q=%C2%9F", false},
      {"U+00A0 is no control", "GET", "/conversations?q=%C2%A0", true},
  });
}

}  // namespace
}  // namespace noteloom::sync
