#include "lib/ipc_json.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace noteloom {
namespace {

// Builds the tree from parser events, as nlohmann's own tree builder does, except that an array
// collects its elements as bytes for as long as every element is a number 0..255.
class PackingTreeBuilder {
 public:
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
  bool string(Json::string_t& value) { return add(Json(std::move(value))); }
  bool binary(Json::binary_t& value) { return add(Json(std::move(value))); }

  bool start_object(std::size_t) {
    Json* object = place(Json::object());
    frames_.push_back(Frame{object, false, {}});
    return true;
  }
  bool key(Json::string_t& name) {
    // operator[] finds an existing member, so a repeated key overwrites: the last one wins.
    member_ = &(*frames_.back().container)[std::move(name)];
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
};

}  // namespace

Result<Json, JsonFault> parse_ipc_json(std::string_view text) {
  PackingTreeBuilder builder;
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

}  // namespace noteloom
