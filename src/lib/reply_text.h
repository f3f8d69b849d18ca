// The text of a command's reply on the wire, and replies written as JSON text directly.
//
// A reply is normally a Json tree that the bridge serialises. A reply of hundreds of thousands of
// records (the link graph of a large vault) costs more to build as a tree, copy and serialise
// than to compute, so such a command may write its JSON text itself and return it wrapped by
// `prepared_json`. Only a whole reply may be prepared: the envelope writers splice its text in
// unchanged, and `materialize_reply` turns it back into a tree for in-process callers.
#pragma once

#include <string>
#include <string_view>

#include "lib/command.h"
#include "lib/json.h"

namespace noteloom {

// A reply value carrying `text`, which must be one complete, valid JSON value.
Json prepared_json(std::string text);
bool is_prepared_json(const Json& value);

// `value` as a tree: a prepared value is parsed, any other value returned as it is.
Json materialize_reply(Json value);

// The bridge's reply envelope: {"ok":<value>} or {"error":"<text>"}. Invalid UTF-8 in a tree's
// strings is replaced, never an error.
std::string reply_envelope_text(const CommandReply& reply);

// Appends `text` as a JSON string literal, escaped exactly as the tree serialiser does.
void append_json_string(std::string& out, std::string_view text);

}  // namespace noteloom
