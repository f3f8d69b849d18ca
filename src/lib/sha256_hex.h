// Bytes as lower-case hexadecimal, and the content hash of the cloud side: SHA-256 of a byte string
// as 64 lower-case hexadecimal digits. Pages, files, receipts, move ids and transfers all use this
// one form. Thread-safe.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace noteloom {

// Two digits a byte, in order.
std::string lower_hex(std::span<const std::uint8_t> bytes);

std::string sha256_hex(std::span<const std::uint8_t> bytes);
std::string sha256_hex(std::string_view bytes);

}  // namespace noteloom
