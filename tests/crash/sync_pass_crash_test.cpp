// Kills the bridge of a linked vault during sync passes, folder renames and page writes, over and
// over, while the fake cloud's pages and attachments change, and checks that no page was torn or
// lost and that vault and cloud end in step (see sync_pass_scenario.h). Three rounds in four use the
// crash build of the executable to stop at each durable file operation in turn.
//
// A short fixed-seed run; bench/soak/run.sh runs it long with a random seed. Replay a failure with
// NOTELOOM_CRASH_SEED set to the printed seed (and NOTELOOM_CRASH_ROUNDS or NOTELOOM_CRASH_SECONDS
// for the run's length).
#include <gtest/gtest.h>

#include "crash/crash_loop.h"
#include "crash/sync_pass_scenario.h"
#include "support/temp_dir.h"

namespace noteloom::testing {
namespace {

TEST(CrashSync, KilledPassesLoseAndTearNothingAndEndInStep) {
  TempDir work("crash-sync");
  std::filesystem::create_directories(work / "vault");
  std::filesystem::create_directories(work / "scratch");
  FakeCloud cloud;
  const CrashRun run = crash_run_from_env({.seed = 20261218, .rounds = 100});
  SyncPassScenario scenario(cloud, work / "vault", work / "scratch", run.seed);
  const CrashLoopTally tally =
      run_crash_loop({NOTELOOM_CRASHABLE_EXECUTABLE, work.path(), run, /*stop_at_file_ops=*/true}, scenario);
  if (::testing::Test::HasFatalFailure()) return;
  // The bounded run must reach the end of at least one sweep, so every operation of a round was
  // a stopping point once.
  EXPECT_GE(tally.sweeps, 1) << "Seed " << run.seed
                             << ": no sweep of file-operation stops reached a round's end.";
  scenario.settle_and_check(crash_executable(NOTELOOM_EXECUTABLE), work.path());
}

}  // namespace
}  // namespace noteloom::testing
