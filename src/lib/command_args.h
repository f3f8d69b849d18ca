// Reading IPC arguments from the caller's argument object, by key, with the fixed error texts the
// web UI relies on.
//
//   auto vault = call.required<std::string>("vaultPath");
//   if (!vault) return vault.failure();
//
// A missing required key, a value of the wrong JSON type, or a payload of raw bytes each yields
// "invalid args `{key}` for command `{name}`: ..." and the command must not run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "lib/argument_text.h"
#include "lib/json.h"
#include "lib/result.h"

namespace noteloom {

// Describes `value` the way the type-mismatch texts do, e.g. "integer `5`" or "string \"a\"".
std::string describe_json_value(const Json& value);

// Converts one JSON value to an argument type. The error is the reader's description of the
// mismatch, e.g. "invalid type: integer `5`, expected a string". Specialised below.
template <typename T>
struct ArgReader;

template <>
struct ArgReader<std::string> {
  static Result<std::string> read(const Json& v);
};
template <>
struct ArgReader<bool> {
  static Result<bool> read(const Json& v);
};
template <>
struct ArgReader<std::int64_t> {
  static Result<std::int64_t> read(const Json& v);
};
template <>
struct ArgReader<std::uint64_t> {
  static Result<std::uint64_t> read(const Json& v);
};
template <>
struct ArgReader<double> {
  static Result<double> read(const Json& v);
};
// A free JSON value: accepts anything, null included (long byte arrays come back as arrays).
template <>
struct ArgReader<Json> {
  static Result<Json> read(const Json& v);
};
// A free JSON value read in place: the argument object's own value, not a copy, unless it holds
// byte arrays the IPC parser packed, which a copy gets back as arrays of numbers. Either way
// `value()` reads as the value that was sent. Lives no longer than the call's arguments.
class JsonArg {
 public:
  static JsonArg borrowed(const Json& sent) {
    JsonArg arg;
    arg.sent_ = &sent;
    return arg;
  }
  static JsonArg owned(Json unpacked) {
    JsonArg arg;
    arg.unpacked_ = std::move(unpacked);
    return arg;
  }

  const Json& value() const { return sent_ != nullptr ? *sent_ : unpacked_; }

 private:
  JsonArg() = default;

  const Json* sent_ = nullptr;
  Json unpacked_;
};
template <>
struct ArgReader<JsonArg> {
  static Result<JsonArg> read(const Json& v);
};
// A free JSON value wanted as compact text (compact_json.h), for a command that stores or checks
// it as text: from arguments kept as text (ArgumentText) it is that text, as the IPC reader wrote
// it; from a tree it is the value, read as JsonArg reads it, for the command to write. Lives no
// longer than the call's arguments.
class JsonTextArg {
 public:
  static JsonTextArg written(std::string_view compact) {
    JsonTextArg arg;
    arg.compact_ = compact;
    return arg;
  }
  static JsonTextArg of_tree(JsonArg tree) {
    JsonTextArg arg;
    arg.tree_.emplace(std::move(tree));
    return arg;
  }

  // The compact text when the value came as text; none when it came as a tree.
  const std::optional<std::string_view>& compact() const { return compact_; }
  // The value as a tree. REQUIRES: compact() is none.
  const Json& tree() const { return tree_->value(); }

 private:
  JsonTextArg() = default;

  std::optional<std::string_view> compact_;
  std::optional<JsonArg> tree_;
};
template <>
struct ArgReader<JsonTextArg> {
  static Result<JsonTextArg> read(const Json& v);
};
// Bytes travel as an array of numbers 0..255 (or packed by the IPC parser).
template <>
struct ArgReader<std::vector<std::uint8_t>> {
  static Result<std::vector<std::uint8_t>> read(const Json& v);
};
template <>
struct ArgReader<std::vector<std::string>> {
  static Result<std::vector<std::string>> read(const Json& v);
};

// The payload of one IPC call: an argument object, or raw bytes (which no command accepts).
struct RawBytes {
  std::vector<std::uint8_t> bytes;
};

class CommandArgs {
 public:
  CommandArgs(std::string command, Json object) : command_(std::move(command)), object_(std::move(object)) {}
  // Arguments kept as text: every reader gives what it gives for the text's tree, with the same
  // errors; a JsonTextArg is the member's text itself.
  CommandArgs(std::string command, ArgumentText text)
      : command_(std::move(command)), text_(std::in_place, std::move(text)) {}
  CommandArgs(std::string command, const RawBytes&) : command_(std::move(command)), bytes_payload_(true) {}

  const std::string& command() const { return command_; }

  // A required argument. Null is accepted only for a free JSON value (T = Json).
  template <typename T>
  Result<T> required(std::string_view key) const {
    if (bytes_payload_) return fail(bytes_error(key));
    if (text_) {
      auto member = text_->member(key);
      if (!member) return fail(missing_error(key));
      return read_text<T>(key, *member);
    }
    const Json* value = find(key);
    if (value == nullptr) return fail(missing_error(key));
    auto read = ArgReader<T>::read(*value);
    if (!read) return fail(prefix(key) + read.error());
    if (auto refused = refuse_nul_in_path(key, *read)) return fail(std::move(*refused));
    return std::move(*read);
  }

  // An optional argument: a missing key and null both read as absent.
  template <typename T>
  Result<std::optional<T>> optional(std::string_view key) const {
    if (bytes_payload_) return fail(bytes_error(key));
    if (text_) {
      auto member = text_->member(key);
      if (!member || *member == "null") return std::optional<T>{};
      auto read = read_text<T>(key, *member);
      if (!read) return read.failure();
      return std::optional<T>(std::move(*read));
    }
    const Json* value = find(key);
    if (value == nullptr || value->is_null()) return std::optional<T>{};
    auto read = ArgReader<T>::read(*value);
    if (!read) return fail(prefix(key) + read.error());
    if (auto refused = refuse_nul_in_path(key, *read)) return fail(std::move(*refused));
    return std::optional<T>(std::move(*read));
  }

 private:
  // Reads the member whose compact text is `member`: a string or a JsonTextArg straight from the
  // text, anything else from the member's own tree.
  template <typename T>
  Result<T> read_text(std::string_view key, std::string_view member) const {
    if constexpr (std::is_same_v<T, JsonTextArg>) {
      return JsonTextArg::written(member);
    } else {
      if constexpr (std::is_same_v<T, std::string>) {
        if (auto text = compact_string(member)) {
          if (auto refused = refuse_nul_in_path(key, *text)) return fail(std::move(*refused));
          return std::move(*text);
        }
      }
      Json value = member_tree(member);
      if constexpr (std::is_same_v<T, JsonArg>) {
        return JsonArg::owned(unpack_tree(std::move(value)));
      } else {
        auto read = ArgReader<T>::read(value);
        if (!read) return fail(prefix(key) + read.error());
        if (auto refused = refuse_nul_in_path(key, *read)) return fail(std::move(*refused));
        return std::move(*read);
      }
    }
  }
  // The value of a compact string text; none when `member` is no string.
  static std::optional<std::string> compact_string(std::string_view member);
  // The tree of a member's compact text, as the IPC parser builds it.
  static Json member_tree(std::string_view member);
  static Json unpack_tree(Json value);
  std::string missing_error(std::string_view key) const;

  // A path argument ("vaultPath", "pagePath", "path", …) holding a NUL byte would be cut short at
  // the system call, after every check: its refusal text, or nothing.
  template <typename T>
  std::optional<std::string> refuse_nul_in_path(std::string_view key, const T& value) const {
    if constexpr (std::is_same_v<T, std::string>) {
      if (names_path(key) && value.find('\0') != std::string::npos) {
        return prefix(key) + "a path must not contain a NUL character";
      }
    }
    return std::nullopt;
  }
  static bool names_path(std::string_view key);
  const Json* find(std::string_view key) const;
  std::string prefix(std::string_view key) const;
  std::string bytes_error(std::string_view key) const;

  std::string command_;
  Json object_;
  std::optional<ArgumentText> text_;
  bool bytes_payload_ = false;
};

}  // namespace noteloom
