// Parsing JSON that comes from outside the process, with a bound on how deeply it nests.
//
// nlohmann's parser keeps its open containers on the heap, so a text nested a hundred thousand
// levels deep parses; but copying, comparing, dumping and walking a value recurse once per level,
// and such a value then overflows the stack. Every text from outside (IPC calls, bridge bodies,
// cloud replies, the release feed, files the program reads back) is parsed through here and
// refused past kJsonDepthLimit levels, so that everything after the parse may recurse freely.
//
//   auto feed = parse_bounded_json(body);
//   if (!feed) return fail(json_fault_text(feed.error(), "The release feed"));
//
// A parser with a tree builder of its own wraps it in DepthLimitedSax instead:
//
//   MyBuilder builder;
//   DepthLimitedSax limited(builder);
//   if (!Json::sax_parse(text, &limited)) return fail(limited.fault());
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "lib/json.h"
#include "lib/result.h"

namespace noteloom {

// The deepest nesting accepted: `[[1]]` nests 2 levels, a bare scalar 0.
inline constexpr std::size_t kJsonDepthLimit = 512;

// Why a text was refused.
enum class JsonFault {
  kNotJson,  // malformed, or not one value followed by white space only
  kTooDeep,  // well formed as far as read, but nesting past kJsonDepthLimit
};

// The sentence for `fault` about `subject` ("The request body of read_page"):
// "… is not valid JSON." or "… nests deeper than 512 levels."
std::string json_fault_text(JsonFault fault, std::string_view subject);

// Parses `text` like Json::parse (strict, no comments; a repeated key: the last one wins), within
// the depth bound.
Result<Json, JsonFault> parse_bounded_json(std::string_view text);

// Whether `value` nests deeper than kJsonDepthLimit. Walks without recursion, so any value can be
// checked, however it was built.
bool nests_too_deep(const Json& value);

// Passes every SAX event on to `Sax` and ends the parse when an array or object would open past
// kJsonDepthLimit. The parser then stops without a parse error, so `Sax` sees no parse_error
// call for it; fault() tells the two endings apart.
template <typename Sax>
class DepthLimitedSax {
 public:
  explicit DepthLimitedSax(Sax& inner) : inner_(inner) {}

  // Why a parse through this wrapper failed. REQUIRES: the parse returned false.
  JsonFault fault() const { return too_deep_ ? JsonFault::kTooDeep : JsonFault::kNotJson; }

  bool null() { return inner_.null(); }
  bool boolean(bool value) { return inner_.boolean(value); }
  bool number_integer(Json::number_integer_t value) { return inner_.number_integer(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return inner_.number_unsigned(value); }
  bool number_float(Json::number_float_t value, const Json::string_t& text) {
    return inner_.number_float(value, text);
  }
  bool string(Json::string_t& value) { return inner_.string(value); }
  bool binary(Json::binary_t& value) { return inner_.binary(value); }
  bool key(Json::string_t& name) { return inner_.key(name); }

  bool start_object(std::size_t size) { return enter() && inner_.start_object(size); }
  bool end_object() {
    --depth_;
    return inner_.end_object();
  }
  bool start_array(std::size_t size) { return enter() && inner_.start_array(size); }
  bool end_array() {
    --depth_;
    return inner_.end_array();
  }

  bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& error) {
    return inner_.parse_error(position, token, error);
  }

 private:
  bool enter() {
    if (depth_ == kJsonDepthLimit) {
      too_deep_ = true;
      return false;
    }
    ++depth_;
    return true;
  }

  Sax& inner_;
  std::size_t depth_ = 0;
  bool too_deep_ = false;
};

}  // namespace noteloom
