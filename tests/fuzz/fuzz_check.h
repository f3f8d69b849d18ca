// The fuzz targets' contract check: a broken contract aborts, which libFuzzer reports as a crash
// and keeps the input for.
#pragma once

#include <cstdlib>

namespace noteloom::fuzz {

inline void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace noteloom::fuzz
