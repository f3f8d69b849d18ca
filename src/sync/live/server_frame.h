// The frames the service sends on the live channel: one JSON object per text frame, tagged by its
// "type" member. Members other than the known ones are ignored.
#pragma once

#include <optional>
#include <string_view>

namespace noteloom::sync {

enum class ServerFrame {
  kHello,  // {"type":"hello","head_seq":<integer>}: catch up with one pass
  kEvent,  // {"type":"event","event":<any value, null included>}: one pass
  kPing,   // {"type":"ping"}: nothing
};

// The frame `text` holds, or nothing when it is not one JSON value followed by white space only,
// nests deeper than 128 levels, has no known "type", or lacks or mistypes that type's member.
std::optional<ServerFrame> parse_server_frame(std::string_view text);

}  // namespace noteloom::sync
