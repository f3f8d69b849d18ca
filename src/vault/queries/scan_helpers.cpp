#include "vault/queries/scan_helpers.h"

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
constexpr std::chrono::seconds kIdleBeforeRelease{10};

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

  // False when another scan holds the helpers.
  bool try_run(unsigned count, const std::function<void(unsigned)>& body) {
    {
      std::lock_guard lock(mutex_);
      if (job_ != nullptr) return false;
      while (threads_.size() + 1 < count) {
        const auto helper = static_cast<unsigned>(threads_.size() + 1);
        threads_.emplace_back([this, helper] { serve(helper); });
      }
      job_ = &body;
      ++job_number_;
      last_worker_ = count - 1;
      pending_ = count - 1;
    }
    work_ready_.notify_all();
    body(0);
    std::unique_lock lock(mutex_);
    all_done_.wait(lock, [&] { return pending_ == 0; });
    job_ = nullptr;
    return true;
  }

 private:
  // Runs worker `helper` of each job that has that many workers.
  void serve(unsigned helper) {
    std::unique_lock lock(mutex_);
    bool used_since_release = false;
    std::uint64_t last_job_served = 0;
    for (;;) {
      const auto has_work = [&] {
        return stopping_ || (job_ != nullptr && job_number_ != last_job_served && helper <= last_worker_);
      };
      if (!work_ready_.wait_for(lock, kIdleBeforeRelease, has_work)) {
        if (used_since_release) {
          lock.unlock();
          release_this_threads_free_memory();
          release_large_blocks();
          lock.lock();
          used_since_release = false;
        }
        continue;
      }
      if (stopping_) return;
      last_job_served = job_number_;
      const std::function<void(unsigned)>& body = *job_;
      lock.unlock();
      body(helper);
      lock.lock();
      used_since_release = true;
      if (--pending_ == 0) all_done_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable all_done_;
  const std::function<void(unsigned)>* job_ = nullptr;  // the scan running, if any
  std::uint64_t job_number_ = 0;  // counts the jobs run, so that each helper serves each job once
  unsigned last_worker_ = 0;
  unsigned pending_ = 0;  // workers of the job not yet finished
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
