#include "startup.h"

#include <pthread.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "lib/allocator_tuning.h"
#include "lib/app_context.h"
#include "lib/dispatcher.h"
#include "lib/main_loop.h"
#include "lib/test_hooks.h"
#include "native_print/print_scheme.h"
#include "platform/data_dirs.h"
#include "platform/dev_bridge.h"
#include "platform/restart.h"
#include "platform/shell.h"
#include "platform/shell_services.h"
#include "platform/updater/updater_service.h"
#include "setup_hook.h"
#include "sync/live/pass_folder.h"
#include "sync/session/session_slot.h"

namespace noteloom {
namespace {

constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;

struct Options {
  bool serve = false;
  std::uint16_t port = 0;
};

void usage(FILE* out) {
  std::fputs(
      "usage: noteloom [--serve [--port N]]\n"
      "  (no option)   open the NoteLoom window\n"
      "  --serve       run without a window and serve the UI on 127.0.0.1 (development bridge)\n"
      "  --port N      the bridge's port (default: a free one)\n",
      out);
}

std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--serve") {
      options.serve = true;
    } else if (arg == "--port" && i + 1 < argc) {
      char* end = nullptr;
      long port = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || port < 0 || port > 65535) return std::nullopt;
      options.port = static_cast<std::uint16_t>(port);
    } else if (arg == "--help" || arg == "-h") {
      usage(stdout);
      std::exit(0);
    } else {
      return std::nullopt;
    }
  }
  return options;
}

// Builds the context on a thread of its own with an 8 MiB stack and waits for it.
AppContext build_context_on_own_thread() {
  struct Job {
    std::optional<AppContext> context;
    std::string error;
  } job;

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStackSize);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* data) -> void* {
        auto* build = static_cast<Job*>(data);
        pthread_setname_np(pthread_self(), "context-build");
        try {
          build->context = build_app_context(WebAssetTable::embedded());
        } catch (const std::exception& e) {
          build->error = e.what();
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
    std::exit(1);
  }
  pthread_join(thread, nullptr);
  if (!job.context) {
    std::fprintf(stderr, "creating the generated context failed: %s\n", job.error.c_str());
    std::exit(101);
  }
  return std::move(*job.context);
}

// The shell's own operations and their gate, the same for the window and the bridge.
std::shared_ptr<platform::ShellServices> make_shell_services() {
  auto services = std::make_shared<platform::ShellServices>(platform::ShellGate::standard(), kVersionText,
                                                            platform::user_data_dir() / "stores");
  // The updater reads its entry of the plugin settings once, here.
  platform::updater::register_updater(
      *services, platform::updater::updater_options_for_run(updater_settings(), kVersionText));
  return services;
}

int serve(AppContext context, Dispatcher& dispatcher, std::uint16_t port) {
  // The bridge is declared before the main loop and so destroyed after it: tasks that the bridge's
  // I/O threads queued and the loop never ran hold channels of the bridge's I/O context, which must
  // still exist when they are destroyed.
  std::optional<platform::DevBridge> bridge;
  MainLoop main_loop;
  platform::DevBridgeOptions options;
  options.port = port;
  options.services = make_shell_services();
  if (const char* token = std::getenv("NOTELOOM_BRIDGE_TOKEN"); token != nullptr) options.token = token;
  bridge.emplace(context, dispatcher, main_loop, std::move(options));
  register_managed_state(bridge->state());
  auto bound = bridge->start();
  if (!bound) {
    std::fprintf(stderr, "error while running NoteLoom: %s\n", bound.error().c_str());
    return 1;
  }
  std::printf("NoteLoom bridge listening on %s\n", bridge->address().c_str());
  std::fflush(stdout);
  int status = main_loop.run();
  bridge->stop();
  return status;
}

// Builder order: private schemes, platform services, setup hook, then the IPC dispatcher.
int run_window(Dispatcher& dispatcher) {
  auto shell = platform::make_desktop_shell();
  shell->register_uri_scheme("noteloom-print", &native_print::protocol);
  shell->add_services(make_shell_services());
  shell->set_setup_hook(&run_setup_hook);
  shell->set_invoke_handler(&dispatcher);
  auto status = shell->run(build_context_on_own_thread());
  if (!status) {
    std::fprintf(stderr, "error while running NoteLoom: %s\n", status.error().c_str());
    return 1;
  }
  return *status;
}

}  // namespace

int run(int argc, char** argv) {
  tune_allocator();
  // A write past the file-size limit must fail with its error (EFBIG), which the save reports and
  // survives, rather than end the process in the middle of it.
  std::signal(SIGXFSZ, SIG_IGN);
  auto options = parse_options(argc, argv);
  if (!options) {
    usage(stderr);
    return 2;
  }
  if (!options->serve) platform::prepare_web_process_environment();  // before any thread starts
  register_test_hooks_if_enabled(CommandTable::builtin());
  Dispatcher dispatcher(CommandTable::builtin(), TaskRuntime::shared());

  const int status = options->serve ? serve(build_context_on_own_thread(), dispatcher, options->port)
                                    : run_window(dispatcher);
  // The live channel's passes run on threads of their own: the channel stops, and a running pass
  // may finish (for a while), before the process's statics are destroyed under it.
  sync::take_session_and_stop();
  sync::wait_for_live_passes(std::chrono::seconds(10));
  if (platform::restart_requested()) {
    auto restarted = platform::restart_self();  // returns only on failure
    std::fprintf(stderr, "error while running NoteLoom: %s\n", restarted.error().c_str());
    return 1;
  }
  return status;
}

}  // namespace noteloom
