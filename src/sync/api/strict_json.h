// Strict reading of the cloud service's JSON bodies into plain records.
//
// Every reply record is read by the same rules: the body is one JSON value with nothing but white
// space after it, no object names a key twice, the keys a record knows must carry values of the
// declared type, and keys a record does not know are skipped whatever they hold.
//
//   Result<Json> value = parse_strict_json(body);       // duplicate keys and trailing text refused
//   Result<PageResponse> page = read_record<PageResponse>(body);
//
// A record type T takes part by providing
//   static Result<T> from_json(const Json& value);
// usually written with WireObject:
//   WireObject in(value, "VaultEvent");
//   T out{.seq = in.int64("seq"), ...};
//   if (!in.ok()) return fail(in.error());
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "lib/json.h"
#include "lib/result.h"

namespace noteloom::sync {

// Parses `text` as exactly one JSON value (RFC 8259). Refuses an object that holds a key twice,
// anything but white space after the value, and nesting deeper than kJsonDepthLimit
// (bounded_json.h). The error is the JSON reader's message, or "The JSON text nests deeper than
// 512 levels."
Result<Json> parse_strict_json(std::string_view text);

// Reads the members of one JSON object in a record's declared order. The first failure (not an
// object, a missing required key, a value of the wrong type) is kept and every later accessor
// returns a default, so a reader is written as a flat list of accessors followed by one ok() check.
// Not thread-safe; lives for the duration of one from_json call.
class WireObject {
 public:
  // `record` names the record in failure messages ("missing field `seq` in VaultEvent").
  WireObject(const Json& value, std::string_view record);

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  // Required text; null refused.
  std::string text(const char* key);
  // Absent or null read as none.
  std::optional<std::string> optional_text(const char* key);
  // Absent reads as the empty text; null refused.
  std::string text_or_empty(const char* key);
  // Required integer in the signed 64-bit range, without fraction or exponent.
  std::int64_t int64(const char* key);
  // Absent or null read as none; otherwise as int64().
  std::optional<std::int64_t> optional_int64(const char* key);
  bool boolean(const char* key);
  // Absent reads as the empty list; null refused; every element must be text.
  std::vector<std::string> texts_or_empty(const char* key);

  // A nested record, required.
  template <typename T>
  T record(const char* key) {
    const Json* value = member(key, /*required=*/true);
    if (value == nullptr) return T{};
    auto read = T::from_json(*value);
    if (!read) {
      fail_with(std::string(key) + ": " + read.error());
      return T{};
    }
    return std::move(*read);
  }

  // A required list of nested records; one refused element refuses the list.
  template <typename T>
  std::vector<T> records(const char* key) {
    const Json* value = member(key, /*required=*/true);
    if (value == nullptr) return {};
    if (!value->is_array()) {
      wrong_type(key, "a sequence");
      return {};
    }
    std::vector<T> out;
    out.reserve(value->size());
    for (std::size_t i = 0; i < value->size(); ++i) {
      auto read = T::from_json((*value)[i]);
      if (!read) {
        fail_with(std::string(key) + "[" + std::to_string(i) + "]: " + read.error());
        return {};
      }
      out.push_back(std::move(*read));
    }
    return out;
  }

 private:
  // The member's value, or nullptr when it is absent (a failure if `required`) or the reader has
  // already failed.
  const Json* member(const char* key, bool required);
  void wrong_type(const char* key, const char* expected);
  void fail_with(std::string message);

  const Json* object_ = nullptr;
  std::string record_;
  std::string error_;
};

// Parses `text` strictly and reads it as T (a record with from_json, or Json itself).
template <typename T>
Result<T> read_record(std::string_view text) {
  auto value = parse_strict_json(text);
  if (!value) return value.failure();
  if constexpr (std::is_same_v<T, Json>) {
    return std::move(*value);
  } else {
    return T::from_json(*value);
  }
}

}  // namespace noteloom::sync
