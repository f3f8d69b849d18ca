// One run of the development bridge (`noteloom --serve`) as a child process, for tests that kill
// it and start it again on the same vault.
//
//   BridgeProcess bridge(NOTELOOM_EXECUTABLE, work, "token");
//   bridge.start();                // waits for the address line
//   BridgeClient client(bridge.port(), "token");
//   bridge.kill_hard();            // SIGKILL, then reaps it
//
// The child keeps its per-user files in `work`/data (NOTELOOM_DATA_DIR), never in the user's own;
// its standard output and error go to `work`/bridge.out and `work`/bridge.err, so a chatty child
// never blocks on a full pipe. Not thread-safe: one thread starts and kills it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace noteloom::testing {

class BridgeProcess {
 public:
  BridgeProcess(std::filesystem::path executable, std::filesystem::path work, std::string token);
  ~BridgeProcess();  // kills a running child
  BridgeProcess(const BridgeProcess&) = delete;
  BridgeProcess& operator=(const BridgeProcess&) = delete;

  // Starts the child and waits up to 30 seconds for its address line. Throws std::runtime_error
  // with the child's error output when it exits or stays silent. `extra_env` ("NAME=value"
  // entries) is added to this run's environment only. REQUIRES: not running.
  void start(const std::vector<std::string>& extra_env = {});

  // True once the child has ended by itself (it is then reaped); false while it runs or when none
  // was started.
  bool exited();

  // SIGKILL and reap. Does nothing when no child runs.
  void kill_hard();

  bool running() const { return pid_ > 0; }
  // The bound port. REQUIRES: running().
  std::uint16_t port() const { return port_; }

 private:
  std::filesystem::path executable_;
  std::filesystem::path work_;
  std::string token_;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace noteloom::testing
