// The text of a command's reply on the wire, and replies written as JSON text directly.
//
// A reply is normally a Json tree that the bridge serialises. A reply of hundreds of thousands of
// records (the link graph of a large vault) costs more to build as a tree, copy and serialise
// than to compute, so such a command may write its JSON text itself, in parts written side by side
// by several threads, and return them wrapped by `prepared_json`. Only a whole reply may be
// prepared: the envelope writers take its parts over unchanged, and `materialize_reply` turns it
// back into a tree for in-process callers.
//
//   TextParts parts = {"[", ...runs of items written on the scan threads..., "]"};
//   return prepared_json(std::move(parts));   // the handler
//   TextParts wire = reply_envelope(std::move(reply));   // the front end sends wire[0], wire[1], ...
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "lib/command.h"
#include "lib/json.h"

namespace noteloom {

// One text in parts, which read one after another make the whole. A large text stays in the
// buffers its parts were written in, and goes out as they are.
using TextParts = std::vector<std::string>;

// A reply value carrying the JSON text `parts`, which together must be one complete, valid JSON
// value. The parts are moved in, never copied.
Json prepared_json(TextParts parts);
// The same for a text in one part.
Json prepared_json(std::string text);
bool is_prepared_json(const Json& value);

// `value` as a tree: a prepared value is parsed, any other value returned as it is.
Json materialize_reply(Json value);

// The bridge's reply envelope, {"ok":<value>} or {"error":"<text>"}, in parts: a prepared value's
// parts are moved over between the envelope's head and tail. Invalid UTF-8 in a tree's strings is
// replaced, never an error.
TextParts reply_envelope(CommandReply reply);

// The same envelope in one block, for a receiver that takes nothing else.
std::string reply_envelope_text(CommandReply reply);

// The parts one after another, in one block.
std::string joined_text(const TextParts& parts);
std::size_t text_size(const TextParts& parts);

// Appends the text of `value` as Json::dump writes it (compact, invalid UTF-8 replaced).
void append_json_value(std::string& out, const Json& value);

// Appends `text` as a JSON string literal, escaped exactly as the tree serialiser does.
void append_json_string(std::string& out, std::string_view text);

}  // namespace noteloom
