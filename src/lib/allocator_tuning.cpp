#include "lib/allocator_tuning.h"

#include <mimalloc.h>

namespace noteloom {
namespace {

// Long enough to span a burst of queries while typing; short enough that an idle app gives the
// memory back.
constexpr long kKeepFreedMemoryMs = 5000;

}  // namespace

void tune_allocator() {
  // Defaults only: MIMALLOC_* environment variables still win, for diagnosis.
  mi_option_set_default(mi_option_decommit_delay, kKeepFreedMemoryMs);
  mi_option_set_default(mi_option_segment_decommit_delay, kKeepFreedMemoryMs);
}

void release_this_threads_free_memory() { mi_collect(/*force=*/true); }

}  // namespace noteloom
