#include "lib/reply_text.h"

#include <cstdint>
#include <utility>

#include "lib/huge_pages.h"

namespace noteloom {
namespace {

// A prepared value is an array whose first element, a binary value of this subtype, marks it as
// JSON text in parts rather than data; the parts follow as strings. Byte arrays from the web UI
// arrive without a subtype, so the two never meet.
constexpr std::uint64_t kPreparedJsonSubtype = 0x4a;

}  // namespace

Json prepared_json(TextParts parts) {
  Json value = Json::array();
  auto& items = value.get_ref<Json::array_t&>();
  items.reserve(parts.size() + 1);
  items.push_back(Json::binary(std::vector<std::uint8_t>{}, kPreparedJsonSubtype));
  for (std::string& part : parts) items.emplace_back(std::move(part));
  return value;
}

Json prepared_json(std::string text) {
  TextParts parts;
  parts.push_back(std::move(text));
  return prepared_json(std::move(parts));
}

bool is_prepared_json(const Json& value) {
  if (!value.is_array() || value.empty()) return false;
  const Json& mark = value.front();
  return mark.is_binary() && mark.get_binary().has_subtype() &&
         mark.get_binary().subtype() == kPreparedJsonSubtype;
}

Json materialize_reply(Json value) {
  if (!is_prepared_json(value)) return value;
  std::string text;
  for (std::size_t i = 1; i < value.size(); ++i) text += value[i].get_ref<const std::string&>();
  return Json::parse(text);
}

TextParts reply_envelope(CommandReply reply) {
  TextParts wire;
  if (!reply) {
    std::string text = "{\"error\":";
    append_json_string(text, reply.error());
    text += '}';
    wire.push_back(std::move(text));
    return wire;
  }
  Json& value = *reply;
  if (!is_prepared_json(value)) {
    std::string text = "{\"ok\":";
    append_json_value(text, value);
    text += '}';
    wire.push_back(std::move(text));
    return wire;
  }
  auto& items = value.get_ref<Json::array_t&>();
  wire.reserve(items.size() + 1);
  wire.emplace_back("{\"ok\":");
  for (std::size_t i = 1; i < items.size(); ++i) wire.push_back(std::move(items[i].get_ref<std::string&>()));
  wire.emplace_back("}");
  return wire;
}

std::string reply_envelope_text(CommandReply reply) {
  TextParts wire = reply_envelope(std::move(reply));
  if (wire.size() == 1) return std::move(wire.front());
  return joined_text(wire);
}

std::size_t text_size(const TextParts& parts) {
  std::size_t size = 0;
  for (const std::string& part : parts) size += part.size();
  return size;
}

std::string joined_text(const TextParts& parts) {
  std::string text;
  // A large graph's text runs to hundreds of megabytes: gathered in one block, in huge pages.
  reserve_in_huge_pages(text, text_size(parts));
  for (const std::string& part : parts) text += part;
  return text;
}

void append_json_value(std::string& out, const Json& value) {
  // What Json::dump does, written straight after `out` instead of into a text of its own.
  nlohmann::detail::serializer<Json> writer(nlohmann::detail::output_adapter<char, std::string>(out), ' ',
                                            Json::error_handler_t::replace);
  writer.dump(value, false, false, 0);
}

void append_json_string(std::string& out, std::string_view text) {
  // Plain printable ASCII needs no escaping; anything else goes through the serialiser itself, so
  // escapes and the replacement of invalid UTF-8 stay exactly the tree's.
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x80 || c == '"' || c == '\\') {
      append_json_value(out, Json(std::string(text)));
      return;
    }
  }
  out += '"';
  out += text;
  out += '"';
}

}  // namespace noteloom
