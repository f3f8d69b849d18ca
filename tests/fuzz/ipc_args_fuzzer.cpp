// libFuzzer target for the IPC call parser and the argument readers. On any input:
//  - the parser accepts exactly what the plain JSON reader accepts (unless it nests too deep), and
//    with its packed byte arrays unpacked gives the plain reader's value;
//  - every argument reader either reads a member or refuses it with a text, and the byte reader
//    reads the same bytes from the packed and the unpacked form.
// Built and run by scripts/fuzz.sh.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "lib/command_args.h"
#include "lib/ipc_json.h"

using noteloom::Json;
using noteloom::fuzz::check;

namespace {

template <typename T>
void read_as(const Json& value) {
  auto read = noteloom::ArgReader<T>::read(value);
  if (!read) check(!read.error().empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = noteloom::parse_ipc_json(text);
  if (!parsed) {
    if (parsed.error() == noteloom::JsonFault::kNotJson) check(!Json::accept(text));
    return 0;
  }
  const Json plain = Json::parse(text);
  check(noteloom::unpack_byte_arrays(*parsed) == plain);

  if (!parsed->is_object()) return 0;
  for (const auto& [key, value] : parsed->items()) {
    read_as<std::string>(value);
    read_as<bool>(value);
    read_as<std::int64_t>(value);
    read_as<std::uint64_t>(value);
    read_as<double>(value);
    read_as<std::vector<std::string>>(value);
    (void)noteloom::describe_json_value(value);
    auto packed = noteloom::ArgReader<std::vector<std::uint8_t>>::read(value);
    auto unpacked = noteloom::ArgReader<std::vector<std::uint8_t>>::read(plain.at(key));
    check(packed.ok() == unpacked.ok());
    if (packed) check(*packed == *unpacked);
  }
  return 0;
}
