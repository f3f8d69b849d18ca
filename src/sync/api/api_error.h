// ApiError: the cloud service's error body, read from every non-success reply.
#pragma once

#include <optional>
#include <string>

#include "lib/json.h"
#include "lib/result.h"

namespace noteloom::sync {

struct ApiError {
  std::string error;                         // the human-readable message (required)
  std::optional<std::string> code;           // machine-readable, e.g. TOKEN_INVALID or CONFLICT
  std::optional<std::string> expected_hash;  // conflicts: the hash the refused write was based on
  std::optional<std::string> current_hash;   // conflicts: the hash the service holds now

  static Result<ApiError> from_json(const Json& value);
};

}  // namespace noteloom::sync
