#include "vault/queries/scan_helpers.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "lib/allocator_tuning.h"
#include "lib/large_blocks.h"

namespace noteloom::vault {
namespace {

// How long helpers stay idle before giving their freed memory back.
constexpr auto kIdleBeforeRelease = kIdleBeforeMemoryRelease;

// A scan runs several parallel steps one after the other, with little between them. Helpers that
// have just finished a step, and a caller waiting for one to finish, watch for a short while before
// they sleep: waking a sleeping thread costs more than a small step takes on a small vault.
constexpr std::chrono::microseconds kWatchBeforeSleep{200};

// Calls `done` until it is true or the watch is over; says whether it became true.
template <typename Done>
bool watch(Done&& done) {
  const auto until = std::chrono::steady_clock::now() + kWatchBeforeSleep;
  for (unsigned spins = 0;; ++spins) {
    if (done()) return true;
    if (spins % 64 == 63 && std::chrono::steady_clock::now() >= until) return false;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
}

class HelperPool {
 public:
  ~HelperPool() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    work_ready_.notify_all();
    threads_.clear();  // joins
  }

  // False when another scan holds the helpers, or for more workers than a job word can name.
  bool try_run(unsigned count, const std::function<void(unsigned)>& body) {
    if (count - 1 > kLastWorkerMask || busy_.exchange(true, std::memory_order_acquire)) return false;
    {
      std::lock_guard lock(mutex_);
      while (threads_.size() + 1 < count) {
        const auto helper = static_cast<unsigned>(threads_.size() + 1);
        threads_.emplace_back([this, helper] { serve(helper); });
      }
      job_ = &body;
      pending_.store(count - 1, std::memory_order_relaxed);
      const std::uint64_t number = (job_word_.load(std::memory_order_relaxed) >> kWorkerBits) + 1;
      job_word_.store((number << kWorkerBits) | (count - 1), std::memory_order_release);
    }
    work_ready_.notify_all();
    body(0);
    if (!watch([&] { return pending_.load(std::memory_order_acquire) == 0; })) {
      std::unique_lock lock(mutex_);
      all_done_.wait(lock, [&] { return pending_.load(std::memory_order_acquire) == 0; });
    }
    busy_.store(false, std::memory_order_release);
    return true;
  }

 private:
  // Runs worker `helper` of each job that has that many workers.
  void serve(unsigned helper) {
    bool used_since_release = false;
    std::uint64_t last_job_served = 0;
    const auto has_job = [&] {
      return job_word_.load(std::memory_order_acquire) >> kWorkerBits != last_job_served;
    };
    for (;;) {
      if (!watch(has_job)) {
        std::unique_lock lock(mutex_);
        while (!stopping_ && !has_job()) {
          if (work_ready_.wait_for(lock, kIdleBeforeRelease) == std::cv_status::timeout && !has_job() &&
              used_since_release) {
            lock.unlock();
            release_this_threads_free_memory();
            release_large_blocks();
            lock.lock();
            used_since_release = false;
          }
        }
        if (stopping_) return;
      }
      // Whether this helper works on the job is told by the job's word alone: the job itself may
      // be over, and the next one set, by the time a helper that is not one of its workers looks.
      // For one of its workers, the job stays until that worker is done.
      const std::uint64_t word = job_word_.load(std::memory_order_acquire);
      last_job_served = word >> kWorkerBits;
      if (helper > (word & kLastWorkerMask)) continue;
      (*job_)(helper);
      used_since_release = true;
      if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        std::lock_guard lock(mutex_);  // the caller may be about to sleep: it checks under the lock
        all_done_.notify_all();
      }
    }
  }

  // The job word: the job's number above kWorkerBits, its last worker below.
  static constexpr unsigned kWorkerBits = 16;
  static constexpr std::uint64_t kLastWorkerMask = (std::uint64_t{1} << kWorkerBits) - 1;

  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable all_done_;
  std::atomic<bool> busy_{false};                       // a scan holds the helpers
  const std::function<void(unsigned)>* job_ = nullptr;  // the job of the current word
  std::atomic<std::uint64_t> job_word_{0};
  std::atomic<unsigned> pending_{0};  // workers of the job not yet finished
  bool stopping_ = false;
  std::vector<std::jthread> threads_;  // last: joined before the state above goes
};

}  // namespace

void run_on_helpers(unsigned count, const std::function<void(unsigned)>& body) {
  if (count <= 1) {
    body(0);
    return;
  }
  static HelperPool pool;
  if (pool.try_run(count, body)) return;
  std::vector<std::jthread> own;
  own.reserve(count - 1);
  for (unsigned worker = 1; worker < count; ++worker) own.emplace_back(body, worker);
  body(0);
}

}  // namespace noteloom::vault
