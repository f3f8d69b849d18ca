/*
 * Decodes JSON into an ApiError, reading all four members through one WireObject.
 */
#include "sync/api/api_error.h"

#include "sync/api/strict_json.h"

namespace noteloom::sync {

Result<ApiError> ApiError::from_json(const Json& value) {
  WireObject in(value, "ApiError");
  ApiError out;
  out.error = in.text("error");
  out.code = in.optional_text("code");
  out.expected_hash = in.optional_text("expected_hash");
  out.current_hash = in.optional_text("current_hash");
  // Checked once, after the last read, so no partly filled value is returned.
  if (!in.ok()) return fail(in.error());
  return out;
}

}  // namespace noteloom::sync
