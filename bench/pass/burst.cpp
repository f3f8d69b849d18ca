#include "burst.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "sync/engine/engine.h"
#include "sync/live/live_sync.h"

namespace noteloom::bench {
namespace {

using namespace std::chrono_literals;

// How long the fake holds the feed request of the pass the burst arrives in: long enough for the
// burst (about 0.2 s) and the settling wait after it.
constexpr long kHoldMs = 4000;
// The wait after the last frame was sent before the resident set is read: every frame has been
// read and folded by then.
constexpr auto kSettle = 1s;

// Passes started and passes finished by the channel, with a wait for a count.
class PassCounts {
 public:
  void started() { bump(started_); }
  void finished() { bump(finished_); }
  int started_count() {
    std::lock_guard lock(mutex_);
    return started_;
  }
  int finished_count() {
    std::lock_guard lock(mutex_);
    return finished_;
  }
  // Waits until at least `count` passes have finished; false after `limit`.
  bool wait_finished(int count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return finished_ >= count; });
  }
  bool wait_started(int count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return started_ >= count; });
  }

 private:
  void bump(int& counter) {
    std::lock_guard lock(mutex_);
    ++counter;
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  int started_ = 0;
  int finished_ = 0;
};

}  // namespace

std::vector<BurstRun> measure_burst(ChildFake& fake, const std::filesystem::path& work, long frames,
                                    int runs) {
  const std::filesystem::path root = work / "burst-vault";
  std::filesystem::remove_all(root);
  auto client = sync::ApiClient::create(fake.base_url(), fake.token());
  check(client.ok(), "client");
  auto state = sync::SyncState::open(root);
  check(state.ok(), "open the sync state");
  const sync::keychain::ConnectionMetadata connection{fake.base_url(), fake.user_id(), ChildFake::kEmail,
                                                      ChildFake::kDevice, "Desk"};
  auto engine = std::make_shared<sync::Engine>(root, *state, *client, connection);

  PassCounts counts;
  std::atomic<bool> failed{false};
  sync::LiveSync live(
      sync::LiveOptions{.run_pass = [&](const std::shared_ptr<sync::Engine>& on) -> sync::SyncStatus {
                          counts.started();
                          auto report = on->run_once();
                          if (!report || !report->errors.empty()) failed = true;
                          if (!report) return report.failure();
                          return Unit{};
                        },
                        .log =
                            [](std::string_view line) {
                              std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
                            }});
  const sync::AppliedNotice notice =
      std::make_shared<const std::function<void()>>([&] { counts.finished(); });
  live.start(connection, fake.token(), engine, notice);
  check(counts.wait_finished(1, 30s), "the channel's catch-up pass");

  std::vector<BurstRun> out;
  for (int run = 0; run < runs; ++run) {
    BurstRun figures;
    const int started = counts.started_count();
    const int finished = counts.finished_count();
    check(fake.ask("hold " + std::to_string(kHoldMs)) == "ok", "holding the next feed request");
    check(fake.ask("pages 1 trigger-" + std::to_string(run)) == "done", "the change that starts a pass");
    check(counts.wait_started(started + 1, 30s), "the pass the burst arrives in");

    figures.rss_before_kib = status_kib("VmRSS:");
    reset_peak_rss();
    const auto burst = std::chrono::steady_clock::now();
    check(fake.ask("pages " + std::to_string(frames) + " burst-" + std::to_string(run)) == "done",
          "the burst");
    figures.burst_ms = elapsed_ms(burst);
    // Every frame has reached the channel well within this wait, and the held pass still runs.
    std::this_thread::sleep_for(kSettle);
    check(counts.finished_count() == finished, "a burst that ends while its pass still runs");
    figures.rss_burst_peak_kib = status_kib("VmHWM:");
    reset_peak_rss();

    check(counts.wait_finished(finished + 2, 600s), "the held pass and one more");
    figures.further_pass_ms = elapsed_ms(burst);
    std::this_thread::sleep_for(kSettle);  // time for a pass too many to start
    figures.further_passes = counts.started_count() - started - 1;
    check(counts.wait_finished(counts.started_count(), 600s), "every started pass finished");
    figures.rss_pass_peak_kib = status_kib("VmHWM:");
    figures.rss_after_kib = status_kib("VmRSS:");
    check(!failed, "passes without errors");
    out.push_back(figures);
  }
  live.stop();
  return out;
}

}  // namespace noteloom::bench
