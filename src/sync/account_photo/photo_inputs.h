// The inputs of the photo save and removal commands, read strictly: every key required, no other
// key, or the same fields as an array in the order below.
#pragma once

#include <cstdint>
#include <string>

#include "lib/command_args.h"

namespace noteloom::sync::account_photo {

struct PhotoUpload {
  std::uint64_t expected_version = 0;
  std::string request_id;
  std::string content_base64;
};

struct PhotoChange {
  std::uint64_t expected_version = 0;
  std::string request_id;
};

}  // namespace noteloom::sync::account_photo

namespace noteloom {

template <>
struct ArgReader<sync::account_photo::PhotoUpload> {
  static Result<sync::account_photo::PhotoUpload> read(const Json& v);
};

template <>
struct ArgReader<sync::account_photo::PhotoChange> {
  static Result<sync::account_photo::PhotoChange> read(const Json& v);
};

}  // namespace noteloom
