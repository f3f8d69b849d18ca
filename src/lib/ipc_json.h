// Parsing the JSON text of one IPC call.
//
// Bytes travel from the web UI as arrays of numbers 0..255; a 1 MiB attachment chunk is a million
// JSON values, and building (and later freeing) a million-node tree costs seconds. The parser
// here keeps every long array made only of such numbers as one packed binary value instead. The
// argument readers accept both forms, so commands see the same bytes either way; free JSON values
// handed to a command or a shell service are unpacked again first (`unpack_byte_arrays`), so no
// caller can tell the difference. Long strings (an attachment chunk sent as Base64 text) are read
// in bulk beside the library's lexer, with the same values and the same refusals.
#pragma once

#include <cstddef>
#include <string_view>

#include "lib/bounded_json.h"
#include "lib/json.h"
#include "lib/result.h"

namespace noteloom {

// Arrays of at least this many byte-sized numbers are packed.
inline constexpr std::size_t kPackedByteArrayMinimum = 1024;

// Parses `text` like Json::parse (strict, no comments; duplicate keys: the last one wins), with
// long byte arrays packed. Fails with kNotJson when `text` is not JSON and with kTooDeep when it
// nests deeper than kJsonDepthLimit (bounded_json.h); callers word the sentence.
Result<Json, JsonFault> parse_ipc_json(std::string_view text);

// `value` with every packed byte array turned back into an array of numbers. Walks without
// recursion.
Json unpack_byte_arrays(Json value);

// Whether `value` holds a packed byte array anywhere. Walks without recursion.
bool holds_packed_bytes(const Json& value);

}  // namespace noteloom
