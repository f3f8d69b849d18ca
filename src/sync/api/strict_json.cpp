#include "sync/api/strict_json.h"

#include <limits>

#include "lib/bounded_json.h"

namespace noteloom::sync {
namespace {

// Builds the DOM from SAX events the way nlohmann's own parser does, but refuses a key that the
// object being built already holds (the default parser would keep the last value silently).
class StrictDomBuilder {
 public:
  explicit StrictDomBuilder(Json& root) : root_(root) {}

  const std::string& error() const { return error_; }

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool value) { return put(Json(value)); }
  bool number_integer(Json::number_integer_t value) { return put(Json(value)); }
  bool number_unsigned(Json::number_unsigned_t value) { return put(Json(value)); }
  bool number_float(Json::number_float_t value, const std::string&) { return put(Json(value)); }
  bool string(Json::string_t& value) { return put(Json(std::move(value))); }
  bool binary(Json::binary_t& value) { return put(Json::binary(std::move(value))); }

  bool start_object(std::size_t) {
    Json* container = place(Json::object());
    stack_.push_back(container);
    return true;
  }
  bool key(Json::string_t& name) {
    Json& object = *stack_.back();
    if (object.contains(name)) {
      error_ = "duplicate field `" + name + "`";
      return false;
    }
    pending_member_ = &object[name];
    return true;
  }
  bool end_object() {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    Json* container = place(Json::array());
    stack_.push_back(container);
    return true;
  }
  bool end_array() {
    stack_.pop_back();
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    error_ = e.what();
    // Drop nlohmann's "[json.exception.parse_error.101] " tag: the rest is the sentence.
    if (auto end = error_.find("] "); error_.rfind("[json.exception.", 0) == 0 && end != std::string::npos) {
      error_.erase(0, end + 2);
    }
    return false;
  }

 private:
  bool put(Json value) {
    place(std::move(value));
    return true;
  }

  // Stores `value` where the parser is (root, array end or the member just named) and returns its
  // address. Addresses on the stack stay valid: only the innermost open container grows.
  Json* place(Json value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& top = *stack_.back();
    if (top.is_array()) {
      top.push_back(std::move(value));
      return &top.back();
    }
    *pending_member_ = std::move(value);
    return pending_member_;
  }

  Json& root_;
  std::vector<Json*> stack_;
  Json* pending_member_ = nullptr;
  std::string error_;
};

const char* type_name(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "a boolean";
    case Json::value_t::string:
      return "a string";
    case Json::value_t::array:
      return "a sequence";
    case Json::value_t::object:
      return "a map";
    case Json::value_t::number_float:
      return "a floating point number";
    default:
      return "an integer";
  }
}

}  // namespace

Result<Json> parse_strict_json(std::string_view text) {
  Json root;
  StrictDomBuilder builder(root);
  DepthLimitedSax limited(builder);
  const bool parsed = Json::sax_parse(text, &limited, nlohmann::detail::input_format_t::json, /*strict=*/true,
                                      /*ignore_comments=*/false);
  if (!parsed) {
    if (limited.fault() == JsonFault::kTooDeep)
      return fail(json_fault_text(JsonFault::kTooDeep, "The JSON text"));
    return fail(builder.error().empty() ? std::string("invalid JSON") : builder.error());
  }
  return root;
}

WireObject::WireObject(const Json& value, std::string_view record) : record_(record) {
  if (value.is_object()) {
    object_ = &value;
  } else {
    error_ = "invalid type: " + std::string(type_name(value)) + ", expected " + record_;
  }
}

void WireObject::fail_with(std::string message) {
  if (error_.empty()) error_ = std::move(message);
}

void WireObject::wrong_type(const char* key, const char* expected) {
  const Json& value = object_->at(key);
  fail_with("invalid type for `" + std::string(key) + "` in " + record_ + ": " + type_name(value) +
            ", expected " + expected);
}

const Json* WireObject::member(const char* key, bool required) {
  if (!ok()) return nullptr;
  auto it = object_->find(key);
  if (it == object_->end()) {
    if (required) fail_with("missing field `" + std::string(key) + "` in " + record_);
    return nullptr;
  }
  return &*it;
}

std::string WireObject::text(const char* key) {
  const Json* value = member(key, true);
  if (value == nullptr) return {};
  if (!value->is_string()) {
    wrong_type(key, "a string");
    return {};
  }
  return value->get<std::string>();
}

std::optional<std::string> WireObject::optional_text(const char* key) {
  const Json* value = member(key, false);
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (!value->is_string()) {
    wrong_type(key, "a string or null");
    return std::nullopt;
  }
  return value->get<std::string>();
}

std::string WireObject::text_or_empty(const char* key) {
  const Json* value = member(key, false);
  if (value == nullptr) return {};
  if (!value->is_string()) {
    wrong_type(key, "a string");
    return {};
  }
  return value->get<std::string>();
}

std::int64_t WireObject::int64(const char* key) {
  const Json* value = member(key, true);
  if (value == nullptr) return 0;
  if (value->is_number_unsigned()) {
    if (value->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      fail_with("integer out of range for `" + std::string(key) + "` in " + record_);
      return 0;
    }
    return static_cast<std::int64_t>(value->get<std::uint64_t>());
  }
  if (!value->is_number_integer()) {
    wrong_type(key, "i64");
    return 0;
  }
  return value->get<std::int64_t>();
}

std::optional<std::int64_t> WireObject::optional_int64(const char* key) {
  if (!ok()) return std::nullopt;
  auto it = object_->find(key);
  if (it == object_->end() || it->is_null()) return std::nullopt;
  return int64(key);
}

bool WireObject::boolean(const char* key) {
  const Json* value = member(key, true);
  if (value == nullptr) return false;
  if (!value->is_boolean()) {
    wrong_type(key, "a boolean");
    return false;
  }
  return value->get<bool>();
}

std::vector<std::string> WireObject::texts_or_empty(const char* key) {
  const Json* value = member(key, false);
  if (value == nullptr) return {};
  if (!value->is_array()) {
    wrong_type(key, "a sequence");
    return {};
  }
  std::vector<std::string> out;
  out.reserve(value->size());
  for (const Json& element : *value) {
    if (!element.is_string()) {
      fail_with("invalid type for an element of `" + std::string(key) + "` in " + record_ + ": " +
                type_name(element) + ", expected a string");
      return {};
    }
    out.push_back(element.get<std::string>());
  }
  return out;
}

}  // namespace noteloom::sync
