// The clock reading that keeps the names of the journal's temporary and recovery files apart.
#pragma once

#include <chrono>
#include <cstdint>

namespace noteloom::sync::document_bundles {

// Nanoseconds since the Unix epoch; 0 on a clock set before it.
inline std::uint64_t nanos_since_epoch() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
}

}  // namespace noteloom::sync::document_bundles
