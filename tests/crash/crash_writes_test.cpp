// Kills the bridge with SIGKILL in the middle of page, settings and favourites writes, over and
// over, and checks after each restart that every file holds whole content it was sent.
//
// A short fixed-seed run; bench/soak/run.sh runs the same test long with a random seed. Replay
// a failure with NOTELOOM_CRASH_SEED set to the printed seed (and NOTELOOM_CRASH_ROUNDS or
// NOTELOOM_CRASH_SECONDS for the run's length; NOTELOOM_BIN drives another build).
#include <gtest/gtest.h>

#include "crash/crash_loop.h"
#include "crash/vault_writes_scenario.h"
#include "support/temp_dir.h"

namespace noteloom::testing {
namespace {

TEST(CrashWrites, KilledWritesLeaveAcknowledgedOrInFlightContentWhole) {
  TempDir work("crash");
  std::filesystem::create_directories(work / "vault");
  VaultWritesScenario scenario(work / "vault");
  const CrashRun run = crash_run_from_env({.seed = 20260611, .rounds = 24});
  run_crash_loop({crash_executable(NOTELOOM_EXECUTABLE), work.path(), run}, scenario);
}

}  // namespace
}  // namespace noteloom::testing
