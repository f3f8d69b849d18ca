#include "sync/session/idle_live_sync.h"

namespace noteloom::sync {
namespace {

std::atomic<std::size_t> g_running_channels{0};

}  // namespace

void IdleLiveSync::start(const keychain::ConnectionMetadata&, const std::string&,
                         const std::shared_ptr<Engine>&, const AppliedNotice&) {
  std::lock_guard lock(mutex_);
  if (running_) return;
  running_ = true;
  g_running_channels.fetch_add(1);
}

void IdleLiveSync::stop() {
  std::lock_guard lock(mutex_);
  if (!running_) return;
  running_ = false;
  g_running_channels.fetch_sub(1);
}

bool IdleLiveSync::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

std::size_t IdleLiveSync::running_channels() { return g_running_channels.load(); }

}  // namespace noteloom::sync
