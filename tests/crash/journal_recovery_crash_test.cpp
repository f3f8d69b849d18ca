// Kills the bridge during adoptions and cloud recoveries of a rich page, over and over, and checks
// after each restart that the interrupted call, sent again, finishes without losing the local text
// or tearing the page (see journal_recovery_scenario.h). Three rounds in four use the crash build
// of the executable to stop at each durable file operation in turn.
//
// A short fixed-seed run. Replay a failure with NOTELOOM_CRASH_SEED set to the printed seed (and
// NOTELOOM_CRASH_ROUNDS or NOTELOOM_CRASH_SECONDS for the run's length).
#include <gtest/gtest.h>

#include "crash/crash_loop.h"
#include "crash/journal_recovery_scenario.h"
#include "support/temp_dir.h"

namespace noteloom::testing {
namespace {

TEST(CrashJournalRecovery, InterruptedAdoptionsAndRecoveriesFinishWhenSentAgainAndKeepTheLocalText) {
  TempDir work("crash-journal");
  std::filesystem::create_directories(work / "vault");
  FakeCloud cloud;
  const CrashRun run = crash_run_from_env({.seed = 20261219, .rounds = 80});
  JournalRecoveryScenario scenario(cloud, work / "vault", run.seed);
  const CrashLoopTally tally =
      run_crash_loop({NOTELOOM_CRASHABLE_EXECUTABLE, work.path(), run, /*stop_at_file_ops=*/true}, scenario);
  if (::testing::Test::HasFatalFailure()) return;
  EXPECT_GE(tally.sweeps, 1) << "Seed " << run.seed
                             << ": no sweep of file-operation stops reached a round's end.";
}

}  // namespace
}  // namespace noteloom::testing
