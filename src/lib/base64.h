// Standard padded Base64 (RFC 4648, section 4): encoded by libsodium, decoded by OpenSSL after a
// check of its own. Decoding is strict: no white space, padding exactly where it belongs, and zero
// bits below the last byte.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace noteloom {

std::string base64_encode(std::string_view bytes);

// Nullopt for any text that is not the canonical encoding of some bytes.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace noteloom
