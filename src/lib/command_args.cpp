#include "lib/command_args.h"

#include <limits>

#include "lib/compact_json_reader.h"
#include "lib/ipc_json.h"

namespace noteloom {
namespace {

std::string mismatch(const Json& v, std::string_view expected) {
  return "invalid type: " + describe_json_value(v) + ", expected " + std::string(expected);
}

}  // namespace

std::string describe_json_value(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + v.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    case Json::value_t::string:
      return "string " + v.dump();
    case Json::value_t::array:
    case Json::value_t::binary:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

Result<std::string> ArgReader<std::string>::read(const Json& v) {
  if (!v.is_string()) return fail(mismatch(v, "a string"));
  return v.get<std::string>();
}

Result<bool> ArgReader<bool>::read(const Json& v) {
  if (!v.is_boolean()) return fail(mismatch(v, "a boolean"));
  return v.get<bool>();
}

Result<std::int64_t> ArgReader<std::int64_t>::read(const Json& v) {
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return fail("invalid value: integer `" + v.dump() + "`, expected i64");
    }
    return static_cast<std::int64_t>(u);
  }
  if (!v.is_number_integer()) return fail(mismatch(v, "i64"));
  return v.get<std::int64_t>();
}

Result<std::uint64_t> ArgReader<std::uint64_t>::read(const Json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer()) {
    if (v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
    return fail("invalid value: integer `" + v.dump() + "`, expected u64");
  }
  return fail(mismatch(v, "u64"));
}

Result<double> ArgReader<double>::read(const Json& v) {
  if (!v.is_number()) return fail(mismatch(v, "f64"));
  return v.get<double>();
}

Result<std::vector<std::uint8_t>> ArgReader<std::vector<std::uint8_t>>::read(const Json& v) {
  if (v.is_binary()) return std::vector<std::uint8_t>(v.get_binary());
  if (!v.is_array()) return fail(mismatch(v, "a sequence"));
  std::vector<std::uint8_t> out;
  out.reserve(v.size());
  for (const auto& item : v) {
    if (!item.is_number_integer() || item.get<std::int64_t>() < 0 || item.get<std::int64_t>() > 255) {
      if (item.is_number_integer()) return fail("invalid value: integer `" + item.dump() + "`, expected u8");
      return fail(mismatch(item, "u8"));
    }
    out.push_back(static_cast<std::uint8_t>(item.get<std::int64_t>()));
  }
  return out;
}

Result<std::vector<std::string>> ArgReader<std::vector<std::string>>::read(const Json& v) {
  if (!v.is_array()) return fail(mismatch(v, "a sequence"));
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& item : v) {
    if (!item.is_string()) return fail(mismatch(item, "a string"));
    out.push_back(item.get<std::string>());
  }
  return out;
}

Result<Json> ArgReader<Json>::read(const Json& v) { return unpack_byte_arrays(v); }

Result<JsonArg> ArgReader<JsonArg>::read(const Json& v) {
  if (holds_packed_bytes(v)) return JsonArg::owned(unpack_byte_arrays(v));
  return JsonArg::borrowed(v);
}

Result<JsonTextArg> ArgReader<JsonTextArg>::read(const Json& v) {
  auto tree = ArgReader<JsonArg>::read(v);
  if (!tree) return tree.failure();
  return JsonTextArg::of_tree(std::move(*tree));
}

const Json* CommandArgs::find(std::string_view key) const {
  if (!object_.is_object()) return nullptr;
  auto it = object_.find(key);
  return it == object_.end() ? nullptr : &*it;
}

std::optional<std::string> CommandArgs::compact_string(std::string_view member) {
  if (member.empty() || member.front() != '"') return std::nullopt;
  return decode_compact_string(member);
}

Json CommandArgs::member_tree(std::string_view member) {
  // The text was read whole already, so it parses; an empty tree would only mean "invalid type".
  auto value = parse_ipc_json(member);
  return value ? std::move(*value) : Json();
}

Json CommandArgs::unpack_tree(Json value) { return unpack_byte_arrays(std::move(value)); }

std::string CommandArgs::missing_error(std::string_view key) const {
  return prefix(key) + "command " + command_ + " missing required key " + std::string(key);
}

bool CommandArgs::names_path(std::string_view key) {
  return key == "path" || key.ends_with("Path") || key == "name" || key == "newName";
}

std::string CommandArgs::prefix(std::string_view key) const {
  return "invalid args `" + std::string(key) + "` for command `" + command_ + "`: ";
}

std::string CommandArgs::bytes_error(std::string_view key) const {
  return prefix(key) + "command " + command_ + " expected a value for key " + std::string(key) +
         " but the IPC call used a bytes payload";
}

}  // namespace noteloom
