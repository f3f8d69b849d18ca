#include "lib/ipc_json.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace noteloom {
namespace {

// Strings at least this long are read here rather than by the library's lexer, which appends
// them one character at a time: a 1 MiB attachment chunk sent as Base64 text spent three
// quarters of its time there.
constexpr std::size_t kLongStringMinimum = 128;

// A long string read ahead of the parse: the `ordinal`-th string of the text (keys included).
struct LiftedString {
  std::size_t ordinal;
  std::string value;
};

bool plain_byte(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

// True when none of the 8 bytes is a control character, a quote, a backslash or non-ASCII.
bool plain_word(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighs = 0x8080808080808080;
  const auto has_zero = [](std::uint64_t w) { return (w - kOnes) & ~w & kHighs; };
  const std::uint64_t control = (word - 0x20 * kOnes) & ~word & kHighs;
  return ((word & kHighs) | control | has_zero(word ^ ('"' * kOnes)) | has_zero(word ^ ('\\' * kOnes))) == 0;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hex digits at `at`, or -1.
int code_unit(std::string_view body, std::size_t at) {
  if (body.size() < at + 4) return -1;
  int unit = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const int digit = hex_digit(body[i]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

void append_utf8(std::string& out, std::uint32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

// Length of the well-formed UTF-8 sequence starting at `at` (a byte 0x80 or above), or 0.
std::size_t utf8_sequence(std::string_view body, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(body[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) second_low = 0xA0;
    if (lead == 0xED) second_high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) second_low = 0x90;
    if (lead == 0xF4) second_high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  if (body.size() < at + length) return 0;
  if (byte(at + 1) < second_low || byte(at + 1) > second_high) return 0;
  for (std::size_t i = at + 2; i < at + length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

// The value of a string whose text between the quotes is `body`, decoded as the library's lexer
// decodes it; nullopt where the lexer would refuse it.
std::optional<std::string> decode_string(std::string_view body) {
  std::string out;
  out.reserve(body.size());
  std::size_t i = 0;
  while (i < body.size()) {
    const std::size_t run = i;
    std::uint64_t word = 0;
    while (i + 8 <= body.size() && (std::memcpy(&word, body.data() + i, 8), plain_word(word))) i += 8;
    while (i < body.size() && plain_byte(static_cast<unsigned char>(body[i]))) ++i;
    out.append(body.data() + run, i - run);
    if (i == body.size()) break;

    const auto c = static_cast<unsigned char>(body[i]);
    if (c >= 0x80) {
      const std::size_t length = utf8_sequence(body, i);
      if (length == 0) return std::nullopt;
      out.append(body.data() + i, length);
      i += length;
      continue;
    }
    if (c != '\\' || i + 1 == body.size()) return std::nullopt;  // a control character, or a cut escape
    const char escape = body[i + 1];
    i += 2;
    switch (escape) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case '/':
        out += '/';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        const int unit = code_unit(body, i);
        if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return std::nullopt;
        i += 4;
        std::uint32_t code_point = static_cast<std::uint32_t>(unit);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          if (body.size() < i + 2 || body[i] != '\\' || body[i + 1] != 'u') return std::nullopt;
          const int low = code_unit(body, i + 2);
          if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
          i += 6;
          code_point = 0x10000 + ((code_point - 0xD800) << 10) + (static_cast<std::uint32_t>(low) - 0xDC00);
        }
        append_utf8(out, code_point);
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return out;
}

// Where the string whose text starts at `start` (just past its opening quote) closes: the first
// quote after an even number of backslashes. npos when it never closes.
std::size_t closing_quote(std::string_view text, std::size_t start) {
  for (std::size_t at = text.find('"', start); at != std::string_view::npos; at = text.find('"', at + 1)) {
    std::size_t backslashes = 0;
    while (at - backslashes > start && text[at - backslashes - 1] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return at;
  }
  return std::string_view::npos;
}

struct LiftedText {
  std::string text;
  std::vector<LiftedString> strings;
};

// `text` with every long string emptied, and those strings' values. The library then parses the
// short text and reports exactly what it would have reported on `text`: each emptied string was
// one it reads as a string, so the tokens, the nesting and the place of any fault are the same.
// Strings are told apart from the rest as the lexer does, by quotes; where text before a string
// is not JSON, the parse stops there before anything changed matters. nullopt when no string is
// long, or when one would be refused, so that the library reads and refuses the original text.

std::optional<LiftedText> lift_long_strings(std::string_view text) {
  LiftedText lifted;
  std::size_t copied = 0;
  std::size_t ordinal = 0;
  for (std::size_t open = text.find('"'); open != std::string_view::npos; ++ordinal) {
    const std::size_t start = open + 1;
    const std::size_t close = closing_quote(text, start);
    if (close == std::string_view::npos) break;
    if (close - start >= kLongStringMinimum) {
      auto value = decode_string(text.substr(start, close - start));
      if (!value) return std::nullopt;
      lifted.text.append(text.substr(copied, start - copied));
      copied = close;
      lifted.strings.push_back(LiftedString{ordinal, std::move(*value)});
    }
    open = text.find('"', close + 1);
  }
  if (lifted.strings.empty()) return std::nullopt;
  lifted.text.append(text.substr(copied));
  return lifted;
}

// Builds the tree from parser events, as nlohmann's own tree builder does, except that an array
// collects its elements as bytes for as long as every element is a number 0..255.
class PackingTreeBuilder {
 public:
  // `lifted`: long strings read ahead, each put in place of the string event with its ordinal.
  explicit PackingTreeBuilder(std::vector<LiftedString> lifted = {}) : lifted_(std::move(lifted)) {}

  Json take_root() { return std::move(root_); }

  bool null() { return add(Json(nullptr)); }
  bool boolean(bool value) { return add(Json(value)); }
  bool number_integer(Json::number_integer_t value) { return add(Json(value)); }
  bool number_unsigned(Json::number_unsigned_t value) {
    if (!frames_.empty() && frames_.back().packing) {
      if (value <= 255) {
        frames_.back().bytes.push_back(static_cast<std::uint8_t>(value));
        return true;
      }
    }
    return add(Json(value));
  }
  bool number_float(Json::number_float_t value, const Json::string_t&) { return add(Json(value)); }
  bool string(Json::string_t& value) { return add(Json(std::move(lifted_or(value)))); }
  bool binary(Json::binary_t& value) { return add(Json(std::move(value))); }

  bool start_object(std::size_t) {
    Json* object = place(Json::object());
    frames_.push_back(Frame{object, false, {}});
    return true;
  }
  bool key(Json::string_t& name) {
    // operator[] finds an existing member, so a repeated key overwrites: the last one wins.
    member_ = &(*frames_.back().container)[std::move(lifted_or(name))];
    return true;
  }
  bool end_object() {
    frames_.pop_back();
    return true;
  }

  bool start_array(std::size_t) {
    Json* array = place(Json::array());
    frames_.push_back(Frame{array, true, {}});
    return true;
  }
  bool end_array() {
    Frame& frame = frames_.back();
    if (frame.packing) {
      if (frame.bytes.size() >= kPackedByteArrayMinimum) {
        *frame.container = Json::binary(std::move(frame.bytes));
      } else {
        unpack_into_array(frame);
      }
    }
    frames_.pop_back();
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  struct Frame {
    Json* container;
    bool packing;  // arrays only: every element so far was a byte, and sits in `bytes`
    std::vector<std::uint8_t> bytes;
  };

  static void unpack_into_array(Frame& frame) {
    auto& items = frame.container->get_ref<Json::array_t&>();
    items.reserve(items.size() + frame.bytes.size());
    for (std::uint8_t byte : frame.bytes) items.emplace_back(static_cast<Json::number_unsigned_t>(byte));
    frame.bytes = {};
    frame.packing = false;
  }

  Json::string_t& lifted_or(Json::string_t& value) {
    if (next_lifted_ < lifted_.size() && lifted_[next_lifted_].ordinal == strings_seen_) {
      value = std::move(lifted_[next_lifted_++].value);
    }
    ++strings_seen_;
    return value;
  }

  bool add(Json value) {
    place(std::move(value));
    return true;
  }

  // Puts `value` where the parser is: the root, the next element of an array, or the member
  // whose key came last. Returns where it now lives; that address stays valid while it is the
  // innermost open container, since nothing is added to its parent until it closes.
  Json* place(Json value) {
    if (frames_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Frame& frame = frames_.back();
    if (frame.container->is_array()) {
      if (frame.packing) unpack_into_array(frame);
      frame.container->push_back(std::move(value));
      return &frame.container->back();
    }
    *member_ = std::move(value);
    return member_;
  }

  Json root_;
  std::vector<Frame> frames_;
  Json* member_ = nullptr;
  std::vector<LiftedString> lifted_;
  std::size_t next_lifted_ = 0;
  std::size_t strings_seen_ = 0;  // keys included
};

}  // namespace

Result<Json, JsonFault> parse_ipc_json(std::string_view text) {
  std::optional<LiftedText> lifted = lift_long_strings(text);
  if (lifted) text = lifted->text;
  PackingTreeBuilder builder(lifted ? std::move(lifted->strings) : std::vector<LiftedString>{});
  DepthLimitedSax limited(builder);
  if (!Json::sax_parse(text.begin(), text.end(), &limited)) return fail(limited.fault());
  return builder.take_root();
}

Json unpack_byte_arrays(Json value) {
  // Values are replaced in place and no container changes its size, so the addresses kept here
  // stay valid; a replaced value was binary and has no children on the list.
  std::vector<Json*> pending{&value};
  while (!pending.empty()) {
    Json* item = pending.back();
    pending.pop_back();
    if (item->is_binary()) {
      Json array = Json::array();
      auto& items = array.get_ref<Json::array_t&>();
      const auto& bytes = item->get_binary();
      items.reserve(bytes.size());
      for (std::uint8_t byte : bytes) items.emplace_back(static_cast<Json::number_unsigned_t>(byte));
      *item = std::move(array);
    } else if (item->is_structured()) {
      for (Json& child : *item) pending.push_back(&child);
    }
  }
  return value;
}

bool holds_packed_bytes(const Json& value) {
  std::vector<const Json*> pending{&value};
  while (!pending.empty()) {
    const Json* item = pending.back();
    pending.pop_back();
    if (item->is_binary()) return true;
    if (item->is_structured()) {
      for (const Json& child : *item) pending.push_back(&child);
    }
  }
  return false;
}

}  // namespace noteloom
