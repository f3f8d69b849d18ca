/*
 * Reads the photo change arguments strictly from JSON, either as an object with exactly the named
 * fields or as an array in key order. `read_fields` checks the shape and passes each value with
 * its index to a lambda, which stores it through `read_into`. The first failure ends the read, and
 * the partly filled record is dropped.
 */
#include "sync/account_photo/photo_inputs.h"

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace noteloom {
namespace {

using sync::account_photo::PhotoChange;
using sync::account_photo::PhotoUpload;

// Reads the fields named `keys` from an object (all required, none other) or from an array of
// exactly that many elements, handing each value to `read_field(index, value)`.
template <std::size_t N, typename ReadField>
Status<std::string> read_fields(const Json& v, std::string_view record,
                                const std::array<std::string_view, N>& keys, ReadField&& read_field) {
  // Called only for the unknown field message; two keys give "`expectedVersion`, `requestId`".
  const auto expected = [&] {
    std::string names;
    for (std::size_t i = 0; i < N; ++i) names += (i == 0 ? "`" : ", `") + std::string(keys[i]) + "`";
    return names;
  };
  if (v.is_array()) {
    // The length is checked before any element is read, so `v[i]` stays in range.
    if (v.size() != N) {
      return fail("invalid length " + std::to_string(v.size()) + ", expected struct " + std::string(record) +
                  " with " + std::to_string(N) + " elements");
    }
    for (std::size_t i = 0; i < N; ++i) {
      if (auto read = read_field(i, v[i]); !read) return read;
    }
    return Unit{};
  }
  if (!v.is_object())
    return fail("invalid type: " + describe_json_value(v) + ", expected struct " + std::string(record));
  // Unknown names are looked for before missing ones, so an object with both faults reports the
  // unknown field.
  for (const auto& [key, value] : v.items()) {
    bool known = false;
    for (auto name : keys) known = known || key == name;
    if (!known) return fail("unknown field `" + key + "`, expected one of " + expected());
  }
  // Values are read in the order of `keys`, not of the object, which decides whose error is
  // reported first.
  for (std::size_t i = 0; i < N; ++i) {
    auto found = v.find(keys[i]);
    if (found == v.end()) return fail("missing field `" + std::string(keys[i]) + "`");
    if (auto read = read_field(i, *found); !read) return read;
  }
  return Unit{};
}

// `out` is assigned only after a successful read.
template <typename T>
Status<std::string> read_into(T& out, const Json& value) {
  auto read = ArgReader<T>::read(value);
  if (!read) return read.failure();
  out = std::move(*read);
  return Unit{};
}

}  // namespace

Result<PhotoUpload> ArgReader<PhotoUpload>::read(const Json& v) {
  static constexpr std::array<std::string_view, 3> kKeys{"expectedVersion", "requestId", "contentBase64"};
  PhotoUpload upload;
  auto read = read_fields(v, "PhotoUpload", kKeys, [&](std::size_t i, const Json& value) {
    // The indexes follow the order of `kKeys`, so the two must be changed together.
    if (i == 0) return read_into(upload.expected_version, value);
    if (i == 1) return read_into(upload.request_id, value);
    return read_into(upload.content_base64, value);
  });
  if (!read) return read.failure();
  return upload;
}

Result<PhotoChange> ArgReader<PhotoChange>::read(const Json& v) {
  static constexpr std::array<std::string_view, 2> kKeys{"expectedVersion", "requestId"};
  PhotoChange change;
  auto read = read_fields(v, "PhotoChange", kKeys, [&](std::size_t i, const Json& value) {
    if (i == 0) return read_into(change.expected_version, value);
    return read_into(change.request_id, value);
  });
  if (!read) return read.failure();
  return change;
}

}  // namespace noteloom
