/*
 * Serves the page's updater operations on top of one Updater. A check that finds a release stores
 * it under a new number, the rid, and the later download, install and close calls name that
 * number. Each operation that passes the first tests in run() moves to the blocking pool and
 * replies from there. Two kinds of lock are used: the service's mutex guards the table of handles,
 * and each handle's mutex guards its busy flag and package. Neither is held during network or disk
 * work; the busy flag keeps a second operation off the same handle meanwhile.
 */
#include "platform/updater/updater_service.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include "lib/command_args.h"
#include "lib/task_runtime.h"
#include "platform/restart.h"

namespace noteloom::platform::updater {
namespace {

constexpr std::chrono::milliseconds kDefaultCheckTimeout{20'000};
constexpr std::chrono::milliseconds kDefaultDownloadTimeout{120'000};
// Progress events are merged up to this many bytes, or a hundredth of the package if larger.
constexpr std::uint64_t kMinProgressStep = 64 * 1024;

// Shared between the table and a running operation, so closing the handle in mid-download only
// removes it from the table; the operation finishes on its own reference. `release` is const and
// can therefore be read without the mutex.
struct UpdateHandle {
  explicit UpdateHandle(Release r) : release(std::move(r)) {}
  const Release release;
  std::mutex mutex;  // guards the members below
  bool busy = false;
  std::optional<VerifiedPackage> package;
};

// run() calls shared_from_this(), so the service must be owned by a shared_ptr, as
// register_updater arranges.
class UpdaterService : public std::enable_shared_from_this<UpdaterService> {
 public:
  explicit UpdaterService(Result<UpdaterOptions> options) {
    if (options) {
      updater_.emplace(std::move(*options));
    } else {
      unavailable_ = options.error();
    }
  }

  void run(ShellCall call, ShellReply reply) {
    const std::string& op = call.operation;
    // Names are tested before availability, so an unknown operation gets the not-found text even
    // when the updater could not be set up.
    if (op != "check" && op != "download" && op != "install" && op != "download_and_install") {
      return reply(fail(operation_not_found_text(call.id)));
    }
    if (!updater_) return reply(fail(unavailable_));
    // Network and disk work: never on the calling (main) thread.
    auto shared = std::make_shared<ShellCall>(std::move(call));
    // Holding `self` keeps the service alive until the task has replied.
    TaskRuntime::shared().spawn_blocking([self = shared_from_this(), shared, reply = std::move(reply)] {
      reply(self->run_blocking(*shared));
    });
  }

  CommandReply close(const ShellCall& call) {
    if (call.operation != "close") return fail(operation_not_found_text(call.id));
    auto rid = CommandArgs(call.id, call.args).required<std::uint64_t>("rid");
    if (!rid) return rid.failure();
    std::lock_guard lock(mutex_);
    // A rid can be closed once; a second close finds nothing to erase and fails. Numbers are not
    // handed out again, so a stale rid cannot reach a newer update.
    if (handles_.erase(*rid) == 0) return fail("The resource " + std::to_string(*rid) + " does not exist.");
    return Json(nullptr);
  }

 private:
  CommandReply run_blocking(const ShellCall& call) {
    const CommandArgs args(call.id, call.args);
    // Read for every operation, so a malformed timeout is refused even for install, which has no
    // use for it.
    auto timeout = args.optional<std::uint64_t>("timeout");
    if (!timeout) return timeout.failure();
    if (call.operation == "check")
      return check(timeout->has_value() ? std::chrono::milliseconds(**timeout) : kDefaultCheckTimeout);

    auto rid = args.required<std::uint64_t>("rid");
    if (!rid) return rid.failure();
    auto handle = find(*rid);
    if (!handle)
      return fail("The update " + std::to_string(*rid) + " is no longer available; check for updates again.");
    {
      // The lock covers only the test and set of `busy`. A second call on the same rid is turned
      // away at once instead of waiting for the first.
      std::lock_guard lock(handle->mutex);
      if (handle->busy) return fail("This update is already being downloaded or installed.");
      handle->busy = true;
    }
    // The work sits in a lambda called on the spot so that each early return inside it still
    // reaches the lines below that clear `busy`.
    auto result = [&]() -> CommandReply {
      // Only three operations get this far, so excluding one name selects the other two:
      // download_and_install satisfies both conditions and runs the two halves in order.
      const bool download = call.operation != "install";
      const bool install = call.operation != "download";
      if (download) {
        auto package = fetch_package(
            call.app, *rid, handle->release,
            timeout->has_value() ? std::chrono::milliseconds(**timeout) : kDefaultDownloadTimeout);
        if (!package) return package.failure();
        std::lock_guard lock(handle->mutex);
        handle->package.emplace(std::move(*package));
      }
      if (install) {
        std::optional<VerifiedPackage> package;
        {
          // Swapping takes the package out of the handle, so it is used for one attempt; after
          // that, whether it succeeded or failed, install asks for a new download.
          std::lock_guard lock(handle->mutex);
          package.swap(handle->package);
        }
        if (!package)
          return fail("The update has not been downloaded yet; download it before installing it.");
        auto installed = updater_->install(*package);
        if (!installed) return installed.failure();
        // Only a replaced running executable changes what a restart should launch. With a separate
        // install target the restart path is left alone.
        if (updater_->replaces_running_executable()) set_restart_executable(*installed);
      }
      return Json(nullptr);
    }();
    std::lock_guard lock(handle->mutex);
    handle->busy = false;
    return result;
  }

  CommandReply check(std::chrono::milliseconds timeout) {
    auto release = updater_->check(timeout);
    if (!release) return release.failure();
    if (!*release) return Json(nullptr);
    // The answer is built before the release is moved into its handle below; in the other order
    // these fields would be read from a moved-from object.
    Json answer{{"version", (*release)->version.to_string()},
                {"currentVersion", updater_->running_version().to_string()},
                {"date", (*release)->pub_date.empty() ? Json(nullptr) : Json((*release)->pub_date)},
                {"body", (*release)->notes.empty() ? Json(nullptr) : Json((*release)->notes)}};
    std::lock_guard lock(mutex_);
    const std::uint64_t rid = next_rid_++;
    // Each successful check that finds a release adds its own handle, even for the same version,
    // and it stays until close() removes it.
    handles_.emplace(rid, std::make_shared<UpdateHandle>(std::move(**release)));
    answer["rid"] = rid;
    return answer;
  }

  // Wraps Updater::download with events for the page. curl runs the callbacks on the thread that
  // called fetch(), so the counters need no lock.
  Result<VerifiedPackage> fetch_package(AppHandle* app, std::uint64_t rid, const Release& release,
                                        std::chrono::milliseconds timeout) {
    struct Pending {
      std::uint64_t step = kMinProgressStep;
      std::uint64_t unsent = 0;
    };
    // Held by shared_ptr because the callbacks are copied into std::function objects; all copies
    // must add to the same counters.
    auto pending = std::make_shared<Pending>();
    auto send_progress = [app, rid, pending] {
      // Avoids an event of length zero when the last chunk has just been reported and the final
      // flush finds nothing left.
      if (pending->unsent == 0) return;
      app->emit(kUpdateDownloadEvent,
                Json{{"rid", rid}, {"event", "progress"}, {"chunkLength", pending->unsent}});
      pending->unsent = 0;
    };
    DownloadProgress progress;
    progress.on_start = [app, rid, pending](std::optional<std::uint64_t> total) {
      // A package of 50,000,000 bytes gets a step of 500,000; one of 1,000,000 would get 10,000
      // and so keeps the minimum of 65,536, as does a package of unknown length.
      if (total) pending->step = std::max(kMinProgressStep, *total / 100);
      app->emit(
          kUpdateDownloadEvent,
          Json{{"rid", rid}, {"event", "started"}, {"contentLength", total ? Json(*total) : Json(nullptr)}});
    };
    progress.on_chunk = [pending, send_progress](std::size_t chunk) {
      pending->unsent += chunk;
      // With a step of 65,536 and chunks of 16,384 bytes, every fourth chunk sends one event
      // carrying the sum.
      if (pending->unsent >= pending->step) send_progress();
    };
    auto package = updater_->download(release, timeout, progress);
    // Sends the remainder below one step, so the chunk lengths add up to all bytes received, also
    // when the download failed.
    send_progress();
    // Follows verification, not just the last byte: a package that is refused ends without this
    // event, and the page learns of it from the reply.
    if (package) app->emit(kUpdateDownloadEvent, Json{{"rid", rid}, {"event", "finished"}});
    return package;
  }

  std::shared_ptr<UpdateHandle> find(std::uint64_t rid) {
    std::lock_guard lock(mutex_);
    auto it = handles_.find(rid);
    return it == handles_.end() ? nullptr : it->second;
  }

  std::optional<Updater> updater_;
  std::string unavailable_;
  std::mutex mutex_;  // guards the handles
  std::uint64_t next_rid_ = 1;
  std::map<std::uint64_t, std::shared_ptr<UpdateHandle>> handles_;
};

bool test_hooks_enabled() {
  const char* flag = std::getenv("NOTELOOM_TEST_HOOKS");
  return flag != nullptr && std::string_view(flag) == "1";
}

// A variable that is set but empty counts as unset, so it cannot blank out a configured value.
const char* non_empty_env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

}  // namespace

Result<UpdaterOptions> updater_options_for_run(const OrderedJson& settings_entry,
                                               std::string_view running_version) {
  auto settings = UpdaterSettings::from_json(settings_entry);
  if (!settings) return settings.failure();
  auto version = SemanticVersion::parse(running_version);
  if (!version) return version.failure();
  UpdaterOptions options;
  options.settings = std::move(*settings);
  options.running_version = std::move(*version);
  // The settings entry must have parsed already; the variables replace single values in it. An
  // endpoint given here still passes through the transport check in Updater::check, and a target
  // given here makes the updater treat the running executable as not replaced.
  if (test_hooks_enabled()) {
    if (const char* endpoint = non_empty_env("NOTELOOM_TEST_UPDATE_ENDPOINT"))
      options.settings.endpoints = {endpoint};
    if (const char* pubkey = non_empty_env("NOTELOOM_TEST_UPDATE_PUBKEY")) options.settings.pubkey = pubkey;
    if (const char* target = non_empty_env("NOTELOOM_TEST_UPDATE_TARGET")) options.install_target = target;
  }
  return options;
}

void register_updater(ShellServices& services, Result<UpdaterOptions> options) {
  // Both groups capture the same service, because a rid issued by "updater" has to be found by
  // "resources". The captured pointers also keep it alive as long as the handlers exist.
  auto service = std::make_shared<UpdaterService>(std::move(options));
  services.register_group("updater", [service](ShellCall call, ShellReply reply) {
    service->run(std::move(call), std::move(reply));
  });
  // Update handles are the only resources the shell hands to the page.
  services.register_group("resources", [service](const ShellCall& call, const ShellReply& reply) {
    reply(service->close(call));
  });
}

}  // namespace noteloom::platform::updater
