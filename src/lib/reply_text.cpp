#include "lib/reply_text.h"

#include <cstdint>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "lib/huge_pages.h"
#include "lib/json_text_bytes.h"

namespace noteloom {
namespace {

// A prepared value is an array whose first element, a binary value of this subtype, marks it as
// JSON text in parts rather than data; the parts follow as strings. Byte arrays from the web UI
// arrive without a subtype, so the two never meet.
constexpr std::uint64_t kPreparedJsonSubtype = 0x4a;

// The first byte at or after `p` that a JSON string must escape ('"', '\\' or a control
// character below 0x20) or that starts a multi-byte sequence (0x80 and up), or `end`; sixteen
// bytes are tested a step.
const unsigned char* next_notable_byte(const unsigned char* p, const unsigned char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  while (end - p >= 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // As signed bytes, both the control characters and the bytes from 0x80 are below a space.
    const __m128i notable =
        _mm_or_si128(_mm_cmplt_epi8(block, space),
                     _mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, backslash)));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(notable));
    if (mask != 0) return p + __builtin_ctz(mask);
    p += 16;
  }
#endif
  while (p < end && *p >= 0x20 && *p < 0x80 && *p != '"' && *p != '\\') ++p;
  return p;
}

// What Json::dump does, written straight after `out` instead of into a text of its own.
void append_serialised(std::string& out, const Json& value) {
  nlohmann::detail::serializer<Json> writer(nlohmann::detail::output_adapter<char, std::string>(out), ' ',
                                            Json::error_handler_t::replace);
  writer.dump(value, false, false, 0);
}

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
  // Containers, strings and literals are written here as the serialiser writes them (compact, in
  // the order the value keeps its members); numbers and binary values go through the serialiser.
  switch (value.type()) {
    case Json::value_t::null:
      out += "null";
      return;
    case Json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::string:
      append_json_string(out, value.get_ref<const std::string&>());
      return;
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const Json& item : value.get_ref<const Json::array_t&>()) {
        if (!first) out += ',';
        first = false;
        append_json_value(out, item);
      }
      out += ']';
      return;
    }
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, item] : value.get_ref<const Json::object_t&>()) {
        if (!first) out += ',';
        first = false;
        append_json_string(out, key);
        out += ':';
        append_json_value(out, item);
      }
      out += '}';
      return;
    }
    default:
      append_serialised(out, value);
  }
}

void append_json_string(std::string& out, std::string_view text) {
  // Well-formed text is escaped here as the serialiser escapes it, the runs between bytes that
  // need a look (most of a page's preview) copied whole; text with invalid UTF-8 goes through the
  // serialiser itself, so that its replacement stays exactly the tree's.
  const std::size_t start = out.size();
  out += '"';
  const auto* run = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* const end = run + text.size();
  while (true) {
    const unsigned char* notable = next_notable_byte(run, end);
    out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(notable - run));
    if (notable == end) break;
    if (*notable < 0x80) {
      append_json_escape(out, *notable);
      run = notable + 1;
      continue;
    }
    const std::size_t size = utf8_sequence(notable, end);
    if (size == 0) {
      out.resize(start);
      append_serialised(out, Json(std::string(text)));
      return;
    }
    out.append(reinterpret_cast<const char*>(notable), size);
    run = notable + size;
  }
  out += '"';
}

}  // namespace noteloom
