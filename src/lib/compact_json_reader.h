// Recognising JSON text that is already in its compact form, so that it can be kept as text.
//
// A text is compact when writing its parsed value back with append_compact_json (compact_json.h)
// gives the same bytes: no white space; object members in strictly ascending byte order of their
// keys (so no key twice); strings escaped only where the writer escapes (the quotation mark, the
// backslash, and characters below U+0020 as \b \t \n \f \r or \u00xx in lower-case hex), valid
// UTF-8 everywhere else; integers in plain decimal without a sign on zero; other numbers as the
// serialiser writes them. Such a text can be stored, compared and copied as it is: it is the very
// text the value's tree would be written as.
//
//   CompactJsonReader in(row);                      // row: {"id":"…","body":…}
//   if (!in.literal("{\"id\":")) return std::nullopt;
//   auto id = in.string();                          // the string's text, quotes included
//   if (!id || !in.literal(",\"body\":")) return std::nullopt;
//   auto body = in.value(1);                        // any compact value, inside one object
//   if (!body || !in.literal("}") || !in.at_end()) return std::nullopt;
//   std::string value = decode_compact_string(*id);
//
// Reading stops at the first byte that is not compact. A refusal says only that: the text may be
// JSON in another form (white space, other key order, other escapes), JSON nested past
// kJsonDepthLimit levels, or no JSON at all; a caller that must tell these apart parses it.
// Pure; one reader serves one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace noteloom {

class CompactJsonReader {
 public:
  explicit CompactJsonReader(std::string_view text) : text_(text) {}

  // Consumes `bytes` when the text continues with them. Inline: readers call it for every comma,
  // colon and bracket.
  bool literal(std::string_view bytes) {
    if (text_.size() - at_ < bytes.size() || text_.compare(at_, bytes.size(), bytes) != 0) return false;
    at_ += bytes.size();
    return true;
  }
  // Consumes `null`.
  bool null() { return literal("null"); }
  // A compact string; its text with the quotes.
  std::optional<std::string_view> string();
  // A compact integer within the signed 64-bit range.
  std::optional<std::int64_t> int64();
  // A compact array of strings; its text with the brackets.
  std::optional<std::string_view> strings();
  // Any compact value that sits inside `depth` arrays and objects; its text. Refused when it would
  // open a container past kJsonDepthLimit levels in all.
  std::optional<std::string_view> value(std::size_t depth);

  bool at_end() const { return at_ == text_.size(); }
  // How many bytes have been consumed.
  std::size_t position() const { return at_; }

 private:
  bool scan_string();
  bool scan_number();
  bool scan_object(std::size_t depth);
  bool scan_array(std::size_t depth);
  bool scan_value(std::size_t depth);

  std::string_view text_;
  std::size_t at_ = 0;
};

// Whether the whole of `text` is one compact JSON value.
bool is_compact_json(std::string_view text);

// The value of a string text that CompactJsonReader::string() returned (quotes included).
std::string decode_compact_string(std::string_view quoted);

}  // namespace noteloom
