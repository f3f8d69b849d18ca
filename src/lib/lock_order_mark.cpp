#include "lib/lock_order_mark.h"

#include <cstdio>
#include <cstdlib>

namespace noteloom {
namespace {

// Nested marks are allowed (a function that takes a second such lock inside the first).
thread_local int marks_held = 0;

}  // namespace

LockOrderMark::LockOrderMark() { ++marks_held; }

LockOrderMark::~LockOrderMark() { --marks_held; }

bool LockOrderMark::marked() { return marks_held > 0; }

void check_not_marked([[maybe_unused]] const char* what) {
#ifndef NDEBUG
  if (marks_held == 0) return;
  std::fprintf(stderr, "%s was called while holding a lock it must not wait under.\n", what);
  std::abort();
#endif
}

}  // namespace noteloom
