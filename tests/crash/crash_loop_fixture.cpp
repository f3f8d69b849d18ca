#include "crash/crash_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include "crash/bridge_process.h"

namespace noteloom::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kToken = "crash-driver-token";
// A timed kill lands up to this long after the round starts: long enough for several 4 MB writes.
constexpr int kMaxTimedDelayMs = 400;
// A cued kill lands between these fractions of the scenario's heavy span after the cue. A write
// comes at the end of a request's run, after its body has been read and parsed, so the kills aim
// at the second half and a little past the reply; the fallback span serves while the scenario has
// measured none.
constexpr double kCuedFrom = 0.5, kCuedTo = 1.1;
constexpr auto kFallbackSpan = std::chrono::milliseconds(200);
// One round in this many kills after a delay; the others aim at a heavy request.
constexpr std::uint64_t kTimedOneIn = 4;
// A cued kill gives up waiting for its cue after this long and kills anyway.
constexpr auto kCueWaitLimit = std::chrono::seconds(10);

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

void run_crash_loop(const CrashLoopOptions& options, CrashScenario& scenario) {
  const CrashRun& run = options.run;
  std::printf("crash driver seed: %llu\n", static_cast<unsigned long long>(run.seed));
  std::fflush(stdout);

  BridgeProcess bridge(options.executable, options.work, kToken);
  bridge.start();
  const auto started = Clock::now();
  const auto more_rounds = [&](int round) {
    if (run.seconds > 0) return std::chrono::duration<double>(Clock::now() - started).count() < run.seconds;
    return round < run.rounds;
  };

  int rounds = 0, cued_kills = 0, missed_cues = 0;
  for (int round = 0; more_rounds(round); ++round) {
    auto plan = stream(run.seed, round, 0);
    auto commands = stream(run.seed, round, 1);
    const bool cued = plan() % kTimedOneIn != 0;
    const int cue_count = 1 + static_cast<int>(plan() % 3);
    const auto timed_delay = std::chrono::milliseconds(plan() % (kMaxTimedDelayMs + 1));
    const double reach = std::uniform_real_distribution<double>(kCuedFrom, kCuedTo)(plan);

    const BridgeClient client(bridge.port(), kToken);
    CueCounter cues;
    std::thread writer([&] {
      scenario.fire(client, commands, [&cues](std::chrono::microseconds typical) { cues.cue(typical); });
    });
    if (cued) {
      ++cued_kills;
      const auto typical = cues.wait_for(cue_count, kCueWaitLimit);
      if (!typical) ++missed_cues;
      const std::chrono::duration<double, std::micro> span =
          typical && typical->count() > 0 ? *typical : std::chrono::microseconds(kFallbackSpan);
      std::this_thread::sleep_for(span * reach);
    } else {
      std::this_thread::sleep_for(timed_delay);
    }
    bridge.kill_hard();
    writer.join();

    bridge.start();
    scenario.check(BridgeClient(bridge.port(), kToken), round);
    ++rounds;
    if (::testing::Test::HasFatalFailure()) break;
  }
  bridge.kill_hard();

  std::printf("crash driver: %d rounds (seed %llu), %d kills shortly after a heavy request, %d after a delay%s\n",
              rounds, static_cast<unsigned long long>(run.seed), cued_kills, rounds - cued_kills,
              missed_cues > 0 ? (", " + std::to_string(missed_cues) + " cues that never came").c_str() : "");
  std::printf("%s", scenario.summary().c_str());
  std::fflush(stdout);
}

}  // namespace noteloom::testing
