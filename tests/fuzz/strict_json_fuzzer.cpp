// libFuzzer target for the strict JSON reader: any input is parsed or refused with a sentence,
// never a crash; what it accepts is written back and read again to the same value.
// Built and run by scripts/fuzz.sh.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "sync/api/strict_json.h"

using noteloom::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = noteloom::sync::parse_strict_json(text);
  if (!parsed) {
    check(!parsed.error().empty());
    return 0;
  }
  const std::string written = parsed->dump(-1, ' ', false, noteloom::Json::error_handler_t::replace);
  auto again = noteloom::sync::parse_strict_json(written);
  check(again.ok());
  // A value written with replaced bytes may differ; a value that was valid UTF-8 must not.
  if (written == parsed->dump(-1, ' ', false, noteloom::Json::error_handler_t::ignore))
    check(*again == *parsed);
  return 0;
}
