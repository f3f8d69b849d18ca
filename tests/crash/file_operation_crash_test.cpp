// Kills the bridge of a linked vault during rich-page copies, moves, Trash and restores, over and
// over, and checks after each restart and after each resumed call that no page text was lost or
// torn, that a move leaves the page at exactly one of its paths, that a trashed page's text is in
// its archive, that a restore never writes over a page of the user's own, and that the recovery
// files stay whole (see file_operation_scenario.h). Three rounds in four use the crash build of the
// executable to stop at each durable file operation in turn.
//
// A short fixed-seed run; replay a failure with NOTELOOM_CRASH_SEED set to the printed seed (and
// NOTELOOM_CRASH_ROUNDS or NOTELOOM_CRASH_SECONDS for the run's length).
#include <gtest/gtest.h>

#include "crash/crash_loop.h"
#include "crash/file_operation_scenario.h"
#include "support/temp_dir.h"

namespace noteloom::testing {
namespace {

TEST(CrashFileOperations, KilledCopiesMovesTrashAndRestoresResumeWithTheirKeyAndLoseNothing) {
  TempDir work("crash-file-operations");
  std::filesystem::create_directories(work / "vault");
  FakeCloud cloud;
  const CrashRun run = crash_run_from_env({.seed = 20261219, .rounds = 50});
  FileOperationScenario scenario(cloud, work / "vault", run.seed);
  const CrashLoopTally tally =
      run_crash_loop({NOTELOOM_CRASHABLE_EXECUTABLE, work.path(), run, /*stop_at_file_ops=*/true}, scenario);
  if (::testing::Test::HasFatalFailure()) return;
  EXPECT_GE(tally.sweeps, 1) << "Seed " << run.seed
                             << ": no sweep of file-operation stops reached a round's end.";
  scenario.finish_and_check(crash_executable(NOTELOOM_EXECUTABLE), work.path());
}

}  // namespace
}  // namespace noteloom::testing
