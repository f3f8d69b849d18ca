#include "lib/allocator_tuning.h"

#include <mimalloc.h>

namespace noteloom {

void tune_allocator() {
  // Defaults only: MIMALLOC_* environment variables still win, for diagnosis.
  mi_option_set_default(mi_option_decommit_delay, kKeepFreedMemory.count());
  mi_option_set_default(mi_option_segment_decommit_delay, kKeepFreedMemory.count());
}

void release_this_threads_free_memory() { mi_collect(/*force=*/true); }

}  // namespace noteloom
