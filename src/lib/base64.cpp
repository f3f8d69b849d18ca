#include "lib/base64.h"

#include <openssl/evp.h>
#include <sodium.h>

#include <array>
#include <climits>

namespace noteloom {
namespace {

// 0..63 for a digit of the standard alphabet, -1 for anything else ("=" included).
constexpr std::array<signed char, 256> kDigitValue = [] {
  std::array<signed char, 256> table{};
  table.fill(-1);
  constexpr std::string_view digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < digits.size(); ++i)
    table[static_cast<unsigned char>(digits[i])] = static_cast<signed char>(i);
  return table;
}();

int digit_value(char c) { return kDigitValue[static_cast<unsigned char>(c)]; }

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating NUL
  return out;
}

// The text is checked here, strictly; OpenSSL's table decoder then converts it (libsodium's
// constant-time decoder took ten times as long, 25 ms for an attachment chunk's megabyte, and no
// secret is decoded here).
std::optional<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0 || text.size() > INT_MAX) return std::nullopt;
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  const std::string_view digits = text.substr(0, text.size() - padding);
  for (char c : digits) {
    if (digit_value(c) < 0) return std::nullopt;
  }
  // The bits below the last byte must be zero: 4 of them before "==", 2 before "=".
  if (padding > 0 && (digit_value(digits.back()) & (padding == 2 ? 0x0F : 0x03)) != 0) return std::nullopt;
  std::string out(text.size() / 4 * 3, '\0');
  if (!out.empty() && EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                      reinterpret_cast<const unsigned char*>(text.data()),
                                      static_cast<int>(text.size())) < 0) {
    return std::nullopt;
  }
  out.resize(out.size() - padding);
  return out;
}

}  // namespace noteloom
