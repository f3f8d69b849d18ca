// The updater as a shell service: the "updater" group of shell operations and the update handles
// of the "resources" group, for the desktop window and the development bridge alike.
//
//   shell:updater|check                {timeout?: ms (20000)}
//       -> null when NoteLoom is current, else {rid, version, currentVersion, date, body}
//   shell:updater|download             {rid, timeout?: ms (120000)} -> null; the package is
//       downloaded and verified, and kept with the handle; progress goes out as events (below)
//   shell:updater|install              {rid} -> null; installs the downloaded package
//   shell:updater|download_and_install {rid, timeout?} -> null; both
//   shell:resources|close              {rid} -> null; releases the handle
//
// Download progress: the event kUpdateDownloadEvent with {rid, event: "started", contentLength
// (bytes or null)}, then {rid, event: "progress", chunkLength} (chunks are merged to about one
// event per percent), then {rid, event: "finished"}. The percent shown is the sum of the chunk
// lengths over contentLength.
//
// Installing replaces the running executable; the web UI then asks for a restart
// (shell:process|restart), which runs the new file.
//
// Threading: registration at start-up on the main thread; operations run on the task runtime's
// blocking pool and reply from there.
#pragma once

#include <string_view>

#include "lib/json.h"
#include "lib/result.h"
#include "platform/shell_services.h"
#include "platform/updater/updater.h"

namespace noteloom::platform::updater {

inline constexpr std::string_view kUpdateDownloadEvent = "shell:update-download";

// The updater's options for this run, from the "updater" entry of the plugin settings and the
// running version. With NOTELOOM_TEST_HOOKS=1, the environment variables
// NOTELOOM_TEST_UPDATE_ENDPOINT, NOTELOOM_TEST_UPDATE_PUBKEY and NOTELOOM_TEST_UPDATE_TARGET
// replace the endpoint, the public key and the install target, so that end-to-end tests can
// serve a signed feed on a loopback address and install over a copy.
Result<UpdaterOptions> updater_options_for_run(const OrderedJson& settings_entry,
                                               std::string_view running_version);

// Registers the "updater" and "resources" groups on `services`. When `options` failed, every
// updater operation answers with its error.
// REQUIRES: called before the first call of `services`, on the main thread.
void register_updater(ShellServices& services, Result<UpdaterOptions> options);

}  // namespace noteloom::platform::updater
