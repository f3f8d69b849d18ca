#include "sync/live/server_frame.h"

#include <cstddef>
#include <cstdint>
#include <limits>

#include "lib/bounded_json.h"

namespace noteloom::sync {
namespace {

constexpr std::size_t kFrameDepthLimit = 128;

// Counts brackets outside strings; the full parse afterwards rejects anything malformed.
bool nests_within_limit(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kFrameDepthLimit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

bool is_int64(const Json& value) {
  if (value.is_number_integer() && !value.is_number_unsigned()) return true;
  return value.is_number_unsigned() &&
         value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
}

}  // namespace

std::optional<ServerFrame> parse_server_frame(std::string_view text) {
  if (!nests_within_limit(text)) return std::nullopt;
  auto parsed = parse_bounded_json(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json& frame = *parsed;
  const auto type = frame.find("type");
  if (type == frame.end() || !type->is_string()) return std::nullopt;
  const auto& name = type->get_ref<const std::string&>();
  if (name == "hello") {
    const auto head = frame.find("head_seq");
    if (head == frame.end() || !is_int64(*head)) return std::nullopt;
    return ServerFrame::kHello;
  }
  if (name == "event") {
    if (!frame.contains("event")) return std::nullopt;
    return ServerFrame::kEvent;
  }
  if (name == "ping") return ServerFrame::kPing;
  return std::nullopt;
}

}  // namespace noteloom::sync
