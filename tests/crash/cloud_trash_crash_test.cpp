// Kills the bridge of a linked vault while it restores documents from the cloud Trash and
// re-installs confirmed imports, over and over, and checks that after each restart and a resend
// with the same key no text was lost, every page holds its document or nothing (or the user's own
// page, kept), recovery files are whole and each import keeps one receipt (see
// cloud_trash_scenario.h). Three rounds in four stop at each durable file operation in turn.
//
// Replay a failure with NOTELOOM_CRASH_SEED set to the printed seed (and NOTELOOM_CRASH_ROUNDS or
// NOTELOOM_CRASH_SECONDS for the run's length).
#include <gtest/gtest.h>

#include "crash/cloud_trash_scenario.h"
#include "crash/crash_loop.h"
#include "support/temp_dir.h"

namespace noteloom::testing {
namespace {

TEST(CrashCloudTrash, KilledRestoresAndReinstallsResumeUnderTheSameKeyLosingNothing) {
  TempDir work("crash-trash");
  std::filesystem::create_directories(work / "vault");
  FakeCloud cloud;
  CloudTrashScenario scenario(cloud, work / "vault");
  const CrashRun run = crash_run_from_env({.seed = 20261219, .rounds = 80});
  const CrashLoopTally tally =
      run_crash_loop({NOTELOOM_CRASHABLE_EXECUTABLE, work.path(), run, /*stop_at_file_ops=*/true}, scenario);
  if (::testing::Test::HasFatalFailure()) return;
  EXPECT_GE(tally.sweeps, 1) << "Seed " << run.seed
                             << ": no sweep of file-operation stops reached a round's end.";
  scenario.finish_and_check(crash_executable(NOTELOOM_EXECUTABLE), work.path());
}

}  // namespace
}  // namespace noteloom::testing
