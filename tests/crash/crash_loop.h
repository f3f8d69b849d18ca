// The crash driver's loop: start the bridge, let a scenario fire commands at it, kill it with
// SIGKILL at a random moment, start it again on the same files and let the scenario check what
// survived. A scenario says what to send and what must hold; the loop owns the process, the
// timing and the seed.
//
//   class MyScenario : public CrashScenario { ... };
//   MyScenario scenario(vault);
//   run_crash_loop({crash_executable(NOTELOOM_EXECUTABLE), work.path(), crash_run_from_env({.seed = 1})},
//   scenario);
//
// Each round kills in one of three ways, chosen by the seed: after a random delay from the start
// of the round; at a random point of a heavy request's run (after the scenario's `cue`, within
// the time it says such a request takes); or a random few file events into the folders the
// scenario writes, so that the kill lands inside a write. The seed fixes the commands and the
// delays; where a kill lands within a command still depends on the machine's timing.
//
// With `stop_at_file_ops` (the executable is noteloom_crashable, which counts its durable file
// operations, file_op_stop.h), three rounds in four instead start the bridge so that it kills
// itself at its n-th durable file operation, n counting 1, 2, 3... over these rounds up to the
// most operations any round has made so far, then from 1 again: each such sweep visits every
// operation of a round, its sync passes included. A round whose own work ends before its n (a
// short round) stops nowhere.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "crash/bridge_client.h"

namespace noteloom::testing {

struct CrashRun {
  std::uint64_t seed = 1;
  int rounds = 10;     // used when `seconds` is 0
  double seconds = 0;  // > 0: run rounds until this much time has passed
};

// `defaults`, overridden by NOTELOOM_CRASH_SEED, NOTELOOM_CRASH_ROUNDS and NOTELOOM_CRASH_SECONDS.
CrashRun crash_run_from_env(CrashRun defaults);

// The noteloom executable to drive: NOTELOOM_BIN when set (another build), else `built`.
std::filesystem::path crash_executable(std::filesystem::path built);

class CrashScenario {
 public:
  virtual ~CrashScenario() = default;

  // Sends commands through `client` until one is lost, which happens once the loop has killed
  // the bridge. Call `cue` from the `sent` callback of each heavy request a kill should aim at,
  // with how long such a request has typically taken from there to its reply (0 while unknown).
  // Runs on a thread of its own; `check` never runs at the same time.
  using Cue = std::function<void(std::chrono::microseconds typical)>;
  virtual void fire(const BridgeClient& client, std::mt19937_64& rng, const Cue& cue) = 0;

  // Runs once the bridge has been started again: checks what survived through the files and the
  // restarted bridge, reports every breach through GoogleTest (naming `round`), and takes what
  // is on disk as the starting point of the next round.
  virtual void check(const BridgeClient& client, int round) = 0;

  // Folders where the scenario's commands write; the loop kills some rounds a random few file
  // operations (create, open, modify, rename) into them. None: no such kills.
  virtual std::vector<std::filesystem::path> watched_folders() const = 0;

  // The scenario's totals for the run's closing summary, one or more lines.
  virtual std::string summary() const = 0;
};

struct CrashLoopOptions {
  std::filesystem::path executable;  // noteloom
  std::filesystem::path work;        // the bridge's data folder and output files go here
  CrashRun run;
  bool stop_at_file_ops = false;  // see above; needs the noteloom_crashable executable
};

// What a run did, beyond what its summary prints.
struct CrashLoopTally {
  int rounds = 0;
  int sweeps = 0;         // sweeps of file-operation stops that went through every operation number
  int longest_sweep = 0;  // the most operation numbers one of those sweeps visited
  int file_op_stops = 0;  // rounds in which the bridge stopped itself
};

// Prints "crash driver seed: N" first, then runs the rounds and prints a summary. Stops early
// after a fatal GoogleTest failure; a bridge that will not start throws std::runtime_error.
CrashLoopTally run_crash_loop(const CrashLoopOptions& options, CrashScenario& scenario);

}  // namespace noteloom::testing
