/*
 * Keeps one background channel per LiveSync object, reconnecting for as long as it is started.
 * start() builds a Loop, whose thread runs an io_context holding the run_loop coroutine; that
 * coroutine awaits one connection after another and turns frames into requests to the shared
 * PassFolder. stop() destroys the Loop, which ends the thread before returning. The mutex guards
 * the Loop pointer, while a process-wide atomic counts started channels.
 */
#include "sync/live/live_sync.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iostream>
#include <limits>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "sync/live/live_url.h"

namespace noteloom::sync {
namespace {

namespace asio = boost::asio;

// Atomic because LiveSync objects change it under their own separate mutexes and
// running_channels() reads it under none.
std::atomic<std::size_t> g_running_channels{0};

void log_to_standard_error(std::string_view line) {
  std::string text(line);
  text += '\n';
  std::cerr << text << std::flush;
}

// An error text may quote what the service or a library saw; the token never reaches a log line.
std::string without_token(std::string text, const std::string& token) {
  // An empty search text is found at every position, so the loop below would insert the
  // placeholder without end.
  if (token.empty()) return text;
  for (auto at = text.find(token); at != std::string::npos; at = text.find(token, at))
    text.replace(at, token.size(), "[device token]");
  return text;
}

// The parameters are taken by value so that the coroutine owns them: it goes on running after the
// Loop constructor, whose arguments they were, has returned.
asio::awaitable<void> run_loop(LiveCredentials credentials, LiveTimings timings, LiveLog log,
                               std::shared_ptr<PassFolder> passes) {
  const auto on_frame = [passes](ServerFrame frame) {
    if (frame == ServerFrame::kHello) passes->request(PassReason::kCatchUp);
    if (frame == ServerFrame::kEvent) passes->request(PassReason::kEvent);
  };
  asio::steady_timer wait(co_await asio::this_coro::executor);
  std::uint64_t failures = 0;
  for (;;) {
    const LiveEnd end = co_await connect_and_pump(credentials, timings, on_frame);
    if (!end) {
      failures = 0;
      continue;
    }
    log("[live-sync] disconnect: " + without_token(*end, credentials.token));
    // Stops at the maximum instead of wrapping to 0, which would pick the zero wait.
    if (failures != std::numeric_limits<std::uint64_t>::max()) ++failures;
    // The count has already been raised, so the first failure waits backoff[1], 1 s by default,
    // and the sixth and later ones backoff[6], 30 s.
    wait.expires_after(timings.backoff[std::min<std::uint64_t>(failures, timings.backoff.size() - 1)]);
    co_await wait.async_wait(asio::as_tuple(asio::use_awaitable));
  }
}

}  // namespace

// One started channel: its loop's thread and context, and the passes its frames started.
class LiveSync::Loop {
 public:
  Loop(LiveCredentials credentials, const LiveOptions& options, std::shared_ptr<Engine> engine,
       AppliedNotice notice)
      : passes_(std::make_shared<PassFolder>(
            [run = options.run_pass, engine = std::move(engine)] { return run(engine); }, std::move(notice),
            options.log)) {
    // The coroutine is queued before the thread starts, because io_.run() returns at once when the
    // context has no work.
    asio::co_spawn(io_, run_loop(std::move(credentials), options.timings, options.log, passes_),
                   asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }
  // The order matters: passes stop first, then the context is told to stop so that run() returns,
  // and the join waits for a handler still executing. Destroying a thread that was not joined
  // would terminate the process.
  ~Loop() {
    passes_->stop();
    io_.stop();
    thread_.join();
  }
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

 private:
  std::shared_ptr<PassFolder> passes_;
  asio::io_context io_;  // destroyed after the thread ended, taking the suspended loop with it
  std::thread thread_;
};

LiveSync::~LiveSync() { stop(); }

LiveSync::LiveSync(LiveOptions options) : options_(std::move(options)) {
  if (!options_.log) options_.log = log_to_standard_error;
}

void LiveSync::start(const keychain::ConnectionMetadata& connection, const std::string& token,
                     const std::shared_ptr<Engine>& engine, const AppliedNotice& notice) {
  std::lock_guard lock(mutex_);
  if (loop_) return;
  loop_ = std::make_unique<Loop>(
      LiveCredentials{
          .url = live_url(connection.api_base_url), .token = token, .device_id = connection.device_id},
      options_, engine, notice);
  // Reached only once the Loop exists, so a constructor that throws leaves the count unchanged.
  g_running_channels.fetch_add(1);
}

void LiveSync::stop() {
  std::lock_guard lock(mutex_);
  if (!loop_) return;
  // The mutex stays held while the loop's thread is joined, so a concurrent start() waits for the
  // old loop to end. The log callback runs on that thread and must not call start(), stop() or
  // running(), or both sides would wait forever.
  loop_.reset();
  g_running_channels.fetch_sub(1);
}

bool LiveSync::running() const {
  std::lock_guard lock(mutex_);
  return loop_ != nullptr;
}

std::size_t LiveSync::running_channels() { return g_running_channels.load(); }

}  // namespace noteloom::sync
