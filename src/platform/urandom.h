// Random bytes straight from "/dev/urandom", for identifiers that must not repeat: folder-move
// ids, credential temporary names, install identities, the sign-in callback state.
//
// The error says which step failed so callers can phrase it ("/dev/urandom open: …"). The text
// is the system's description followed by " (os error N)". Thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "lib/result.h"

namespace noteloom::platform {

struct UrandomError {
  enum class Step { kOpen, kRead } step;
  std::string text;
};

// Fills `bytes` exactly; a short read is a failure of the read step.
Status<UrandomError> urandom_fill(std::span<std::uint8_t> bytes);

// Exactly 16 bytes; a short read is a failure of the read step.
Result<std::array<std::uint8_t, 16>, UrandomError> urandom_16();

}  // namespace noteloom::platform
