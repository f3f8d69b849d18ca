/*
 * Owns the single preview map and its mutex, handing them out already locked.
 */
#include "native_print/print_preview.h"

namespace noteloom::native_print::previews {

LockedPreviews lock() {
  static std::mutex mutex;
  static std::map<std::string, PrintPreview> cache;
  return LockedPreviews(mutex, cache);
}

}  // namespace noteloom::native_print::previews
