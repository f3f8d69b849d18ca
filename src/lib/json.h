// The JSON value type of the command surface and of every record sent to the web UI.
#pragma once

#include <nlohmann/json.hpp>

namespace noteloom {

using Json = nlohmann::json;
// Where field order is part of a file or wire format.
using OrderedJson = nlohmann::ordered_json;

}  // namespace noteloom
