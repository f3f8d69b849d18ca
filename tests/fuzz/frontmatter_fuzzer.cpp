// libFuzzer target for the page header readers. Besides not crashing, every reader must keep its
// contract on any input:
//  - the body is a suffix of the page, and the whole page when there is no header;
//  - the light readers find nothing when the full reader finds no header;
//  - on UTF-8 input every value stays UTF-8, so the record always serialises;
//  - no tag is empty.
// Built and run by scripts/fuzz-frontmatter.sh.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "lib/unicode_lower.h"
#include "vault/frontmatter.h"
#include "vault/unicode_text.h"
#include "vault/vault_records.h"

using noteloom::fuzz::check;

using namespace noteloom::vault;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view page(reinterpret_cast<const char*>(data), size);

  const auto fm = parse_frontmatter(page);
  const std::string_view body = strip_frontmatter_body(page);
  check(body.size() <= page.size());
  check(body.data() + body.size() == page.data() + page.size());
  if (!fm) {
    check(body.size() == page.size());
    check(extract_simple_prop(page, "title").empty());
    check(!extract_title_from_frontmatter_str(page).has_value());
  }

  (void)extract_simple_prop(page, "area");
  (void)extract_simple_prop(page, "");
  const auto title = extract_title_from_frontmatter_str(page);
  if (title) check(*title == extract_simple_prop(page, "title"));

  for (const auto& tag : extract_tags_list(page)) check(!tag.empty());

  if (fm) {
    if (fm->tags) {
      check(!fm->tags->empty());
      for (const auto& tag : *fm->tags) check(!tag.empty());
    }
    if (noteloom::is_valid_utf8(page)) (void)to_json(*fm).dump();
  }
  return 0;
}
