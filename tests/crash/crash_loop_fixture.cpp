#include "crash/crash_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "crash/bridge_process.h"
#include "crash/file_events.h"
#include "crash/file_op_stop.h"

namespace noteloom::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kToken = "crash-driver-token";
// A timed kill lands up to this long after the round starts: long enough for several 4 MB writes.
constexpr int kMaxTimedDelayMs = 400;
// A cued kill lands between these fractions of the heavy request's typical run after its cue. A
// write comes at the end of a request's run, after its body has been read and parsed, so the
// kills aim at the second half and a little past the reply; the fallback span serves while the
// scenario has measured none.
constexpr double kCuedFrom = 0.5, kCuedTo = 1.1;
constexpr auto kFallbackSpan = std::chrono::milliseconds(200);
constexpr int kMaxCues = 3;
// A file-event kill lands up to this long after the chosen event, so that it falls inside the
// write that the event began or continued (writing 4 MB to the page cache takes a few ms).
constexpr int kMaxFileEventDelayUs = 2000;
constexpr int kMaxFileEvents = 12;
// Waits for a cue or a file event give up after this long and kill anyway.
constexpr auto kWaitLimit = std::chrono::seconds(10);
// The environment variables that make noteloom_crashable stop at its n-th durable file operation
// and keep the count of them in a file.
constexpr const char* kStopAtVariable = "NOTELOOM_CRASH_AT_FILE_OP";
constexpr const char* kTallyVariable = "NOTELOOM_FILE_OP_TALLY";
// After a round's commands, work they started (a pass the live channel began) may still reach the
// stop; this long is given to it before the round counts as ended short of it.
constexpr auto kStopGrace = std::chrono::milliseconds(100);

std::uint64_t mix(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

// Independent streams per round and purpose, so that how long a round ran never shifts the
// commands or delays of the next.
std::mt19937_64 stream(std::uint64_t seed, int round, int purpose) {
  return std::mt19937_64(mix(mix(seed) ^ mix(static_cast<std::uint64_t>(round) * 2 + purpose)));
}

// Counts the scenario's cues and wakes the killer waiting for one.
class CueCounter {
 public:
  void cue(std::chrono::microseconds typical) {
    {
      std::lock_guard lock(mutex_);
      ++count_;
      typical_ = typical;
    }
    changed_.notify_all();
  }
  // The typical span of the `count`th cue's request, once it came; none after `limit`.
  std::optional<std::chrono::microseconds> wait_for(int count, std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, limit, [&] { return count_ >= count; })) return std::nullopt;
    return typical_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
  std::chrono::microseconds typical_{0};
};

// How one round's kill is timed; drawn from the round's plan stream.
struct KillPlan {
  enum Mode { kTimed, kCued, kFileEvent, kFileOp };
  Mode mode;
  std::chrono::milliseconds delay;  // kTimed
  int count;                        // kCued: cues to wait for; kFileEvent: events
  double reach;                     // kCued: fraction of the typical run
  std::chrono::microseconds after;  // kFileEvent: wait after the event

  static KillPlan draw(std::mt19937_64& plan, bool file_events, bool file_ops) {
    KillPlan kill{};
    // A quarter timed; the rest aimed at writes, by file event when the scenario watches folders.
    const auto pick = plan() % 4;
    kill.mode = pick == 0 ? kTimed : (file_events && pick >= 2 ? kFileEvent : kCued);
    kill.delay = std::chrono::milliseconds(plan() % (kMaxTimedDelayMs + 1));
    kill.count = 1 + static_cast<int>(plan() % (kill.mode == kCued ? kMaxCues : kMaxFileEvents));
    kill.reach = std::uniform_real_distribution<double>(kCuedFrom, kCuedTo)(plan);
    kill.after = std::chrono::microseconds(plan() % (kMaxFileEventDelayUs + 1));
    // Drawn last, so that the other modes' draws stay those of a run without file-operation stops.
    if (file_ops && plan() % 4 != 0) kill.mode = kFileOp;
    return kill;
  }
};

template <typename Number>
Number env_number(const char* name, Number fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  const long double value = std::strtold(text, &end);
  if (*end != '\0' || value < 0) {
    std::fprintf(stderr, "Ignoring %s=%s: it must be a number of zero or more.\n", name, text);
    return fallback;
  }
  return static_cast<Number>(value);
}

}  // namespace

CrashRun crash_run_from_env(CrashRun defaults) {
  CrashRun run = defaults;
  if (const char* seed = std::getenv("NOTELOOM_CRASH_SEED"); seed != nullptr && *seed != '\0') {
    run.seed = std::strtoull(seed, nullptr, 10);
  }
  run.rounds = env_number("NOTELOOM_CRASH_ROUNDS", run.rounds);
  run.seconds = env_number("NOTELOOM_CRASH_SECONDS", run.seconds);
  return run;
}

std::filesystem::path crash_executable(std::filesystem::path built) {
  const char* other = std::getenv("NOTELOOM_BIN");
  return other != nullptr && *other != '\0' ? std::filesystem::path(other) : built;
}

CrashLoopTally run_crash_loop(const CrashLoopOptions& options, CrashScenario& scenario) {
  const CrashRun& run = options.run;
  std::printf("crash driver seed: %llu\n", static_cast<unsigned long long>(run.seed));
  std::fflush(stdout);

  const std::vector<std::filesystem::path> watched = scenario.watched_folders();
  BridgeProcess bridge(options.executable, options.work, kToken);
  const std::filesystem::path tally_file = options.work / "file-operations.count";
  // The environment of a start: with file-operation stops, every run keeps its tally.
  const auto environment = [&](std::optional<int> stop_at) {
    std::vector<std::string> env;
    if (options.stop_at_file_ops) env.push_back(std::string(kTallyVariable) + "=" + tally_file.string());
    if (stop_at) env.push_back(std::string(kStopAtVariable) + "=" + std::to_string(*stop_at));
    return env;
  };
  // A round's plan, drawn again when the round begins. The bridge a round fires at is the one
  // started for the check before it, so a round that stops at a file operation has it armed then.
  const auto plan_of = [&](int round) {
    auto plan = stream(run.seed, round, 0);
    return KillPlan::draw(plan, !watched.empty(), options.stop_at_file_ops);
  };
  int next_stop = 1;  // the operation the next file-operation round stops at
  const auto start_for = [&](int round) {
    const bool stops = plan_of(round).mode == KillPlan::kFileOp;
    bridge.start(environment(stops ? std::optional<int>(next_stop) : std::nullopt));
  };
  start_for(0);
  const auto started = Clock::now();
  const auto more_rounds = [&](int round) {
    if (run.seconds > 0) return std::chrono::duration<double>(Clock::now() - started).count() < run.seconds;
    return round < run.rounds;
  };

  CrashLoopTally tally;
  int missed = 0;
  int kills[4] = {0, 0, 0, 0};  // by KillPlan::Mode
  int most_operations = 0;      // the most durable file operations a bridge run has made
  int short_rounds = 0;         // file-operation rounds whose work ended before their stop
  for (int round = 0; more_rounds(round); ++round) {
    auto commands = stream(run.seed, round, 1);
    const KillPlan kill = plan_of(round);
    bool stopped = false;  // the bridge stopped itself at its file operation
    ++kills[kill.mode];

    const BridgeClient client(bridge.port(), kToken);
    CueCounter cues;
    std::optional<FileEvents> events;
    if (kill.mode == KillPlan::kFileEvent) events.emplace(watched);
    std::thread writer([&] {
      scenario.fire(client, commands, [&cues](std::chrono::microseconds typical) { cues.cue(typical); });
    });
    switch (kill.mode) {
      case KillPlan::kTimed:
        std::this_thread::sleep_for(kill.delay);
        break;
      case KillPlan::kCued: {
        const auto typical = cues.wait_for(kill.count, kWaitLimit);
        if (!typical) ++missed;
        const std::chrono::duration<double, std::micro> span =
            typical && typical->count() > 0 ? *typical : std::chrono::microseconds(kFallbackSpan);
        std::this_thread::sleep_for(span * kill.reach);
        break;
      }
      case KillPlan::kFileEvent:
        if (!events->wait_for(kill.count, kWaitLimit)) ++missed;
        std::this_thread::sleep_for(kill.after);
        break;
      case KillPlan::kFileOp:
        // The bridge stops itself; the scenario's commands end with the first one it loses.
        writer.join();
        std::this_thread::sleep_for(kStopGrace);
        stopped = bridge.exited();
        if (stopped) {
          ++tally.file_op_stops;
        } else {
          ++short_rounds;
        }
        break;
    }
    bridge.kill_hard();
    if (writer.joinable()) writer.join();
    most_operations = std::max(most_operations, static_cast<int>(read_tally(tally_file)));
    // A sweep ends with a round that did not reach its stop once the stop is past every run's count.
    if (kill.mode == KillPlan::kFileOp && ++next_stop > most_operations && !stopped) {
      ++tally.sweeps;
      tally.longest_sweep = std::max(tally.longest_sweep, next_stop - 1);
      next_stop = 1;
    }

    start_for(round + 1);
    scenario.check(BridgeClient(bridge.port(), kToken), round);
    ++tally.rounds;
    if (::testing::Test::HasFatalFailure()) break;
  }
  bridge.kill_hard();

  std::printf(
      "crash driver: %d rounds (seed %llu); kills: %d after a delay, %d within a heavy request, "
      "%d a few file operations into a write",
      tally.rounds, static_cast<unsigned long long>(run.seed), kills[KillPlan::kTimed],
      kills[KillPlan::kCued], kills[KillPlan::kFileEvent]);
  if (missed > 0) std::printf(", %d of them without the cue or event they waited for", missed);
  if (options.stop_at_file_ops) {
    std::printf(
        "; %d rounds stopping at a durable file operation (%d stopped there, %d ended short of it), "
        "%d whole sweeps (the longest over %d operations; the most in one run: %d)",
        kills[KillPlan::kFileOp], tally.file_op_stops, short_rounds, tally.sweeps, tally.longest_sweep,
        most_operations);
  }
  std::printf("\n%s", scenario.summary().c_str());
  std::fflush(stdout);
  return tally;
}

}  // namespace noteloom::testing
