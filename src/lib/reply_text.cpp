#include "lib/reply_text.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "lib/huge_pages.h"

namespace noteloom {
namespace {

// Marks a binary value as JSON text rather than bytes. Byte arrays from the web UI arrive without
// a subtype, so the two never meet.
constexpr std::uint64_t kPreparedJsonSubtype = 0x4a;

std::string_view prepared_text(const Json& value) {
  const auto& bytes = value.get_binary();
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

void append_value(std::string& out, const Json& value) {
  if (is_prepared_json(value)) {
    out += prepared_text(value);
  } else {
    out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
}

}  // namespace

Json prepared_json(std::string text) {
  // A large graph's text runs to hundreds of megabytes: copied in one block, in huge pages.
  std::vector<std::uint8_t> bytes;
  reserve_in_huge_pages(bytes, text.size());
  const auto* first = reinterpret_cast<const std::uint8_t*>(text.data());
  bytes.insert(bytes.end(), first, first + text.size());
  return Json::binary(std::move(bytes), kPreparedJsonSubtype);
}

bool is_prepared_json(const Json& value) {
  return value.is_binary() && value.get_binary().has_subtype() &&
         value.get_binary().subtype() == kPreparedJsonSubtype;
}

Json materialize_reply(Json value) {
  if (!is_prepared_json(value)) return value;
  return Json::parse(prepared_text(value));
}

std::string reply_envelope_text(const CommandReply& reply) {
  std::string out;
  if (reply && is_prepared_json(*reply)) reserve_in_huge_pages(out, prepared_text(*reply).size() + 8);
  if (reply) {
    out += "{\"ok\":";
    append_value(out, *reply);
  } else {
    out += "{\"error\":";
    append_json_string(out, reply.error());
  }
  out += '}';
  return out;
}

void append_json_string(std::string& out, std::string_view text) {
  // Plain printable ASCII needs no escaping; anything else goes through the serialiser itself, so
  // escapes and the replacement of invalid UTF-8 stay exactly the tree's.
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x80 || c == '"' || c == '\\') {
      out += Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
      return;
    }
  }
  out += '"';
  out += text;
  out += '"';
}

}  // namespace noteloom
