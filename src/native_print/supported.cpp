/*
 * Lets every caller through the print gate without examining anything.
 */
#include "native_print/supported.h"

namespace noteloom::native_print {

Status<sync::SyncError> supported() { return Unit{}; }

}  // namespace noteloom::native_print
