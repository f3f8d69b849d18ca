// The one place that decides whether this system can print documents natively. Printing goes
// through GTK's print dialog and WebKitGTK's print operation, which every supported Linux desktop
// has, so there is no version to read and the gate passes; a platform whose print support depends
// on its version decides that here, and nowhere else.
#pragma once

#include "lib/result.h"
#include "sync/api/sync_error.h"

namespace noteloom::native_print {

Status<sync::SyncError> supported();

}  // namespace noteloom::native_print
