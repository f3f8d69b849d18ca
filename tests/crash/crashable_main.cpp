// The crash driver's build of the executable: the application as it ships, except that with
// NOTELOOM_CRASH_AT_FILE_OP=n it kills itself at its n-th durable file operation, and with
// NOTELOOM_FILE_OP_TALLY=<file> it keeps the count of those operations in that file (see
// file_op_stop.h). The shipped executable has no such switch.
#include <fcntl.h>

#include <cstdlib>

#include "crash/file_op_stop.h"
#include "startup.h"

int main(int argc, char** argv) {
  using noteloom::testing::StoppingFileOps;
  const auto stop_at = noteloom::testing::count_from_env("NOTELOOM_CRASH_AT_FILE_OP");
  const char* tally = std::getenv("NOTELOOM_FILE_OP_TALLY");
  if (stop_at || (tally != nullptr && *tally != '\0')) {
    static StoppingFileOps ops(stop_at.value_or(0), noteloom::testing::stop_process);
    if (tally != nullptr && *tally != '\0')
      ops.keep_tally(
          noteloom::platform::UniqueFd(::open(tally, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)));
    noteloom::platform::set_default_file_ops(ops);
  }
  return noteloom::run(argc, argv);
}
