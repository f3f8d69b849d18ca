#include "lib/sha256_hex.h"

#include <openssl/evp.h>
#include <sodium.h>

#include <cstdlib>

namespace noteloom {

std::string lower_hex(std::span<const std::uint8_t> bytes) {
  std::string out(bytes.size() * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), bytes.data(), bytes.size());
  out.pop_back();  // the terminating NUL
  return out;
}

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    // The built-in SHA-256 of OpenSSL cannot fail short of a broken installation; a wrong hash
    // would silently corrupt sync decisions, so stop instead.
    std::abort();
  }
  return lower_hex(std::span(digest, length));
}

std::string sha256_hex(std::string_view bytes) {
  return sha256_hex(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace noteloom
