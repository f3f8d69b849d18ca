/*
 * Starts `xdg-open` as a child process and returns once it is spawned, so success says only that
 * the tool started. The real opener's open() and reveal() both end in start_xdg_open().
 * current_opener() chooses between that process-wide opener and the pointer in `installed`, which
 * ScopedOpener swaps for its lifetime.
 */
#include "platform/opener.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>
#include <thread>

#include "platform/file_ops.h"

extern char** environ;

namespace noteloom::platform {
namespace {

Failure<std::string> spawn_failure(int error_number) { return fail(os_error_text(error_number)); }

// Starts `xdg-open target` detached from our standard streams. A helper thread reaps the child
// so it never lingers as a zombie; nobody waits for the outcome.
Status<> start_xdg_open(const std::string& target) {
  posix_spawn_file_actions_t actions;
  if (const int e = posix_spawn_file_actions_init(&actions); e != 0) return spawn_failure(e);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::string program = "xdg-open";
  std::string argument = target;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = -1;
  // posix_spawnp searches PATH and returns the error number instead of setting errno, so `e` goes
  // straight to spawn_failure().
  const int e = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (e != 0) return spawn_failure(e);
  std::thread([pid] {
    int status = 0;
    // A signal may interrupt the wait, hence the retry on EINTR. `pid` is captured by value
    // because the caller's frame may be gone by then.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return ok_status();
}

class XdgOpener : public Opener {
 public:
  Status<> open(const std::string& target) override { return start_xdg_open(target); }
  Status<> reveal(const std::filesystem::path& path) override {
    // /notes/a.pdf opens /notes; a path without a parent is passed on unchanged.
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : path;
    return start_xdg_open(folder.string());
  }
};

XdgOpener& real_opener() {
  static XdgOpener opener;
  return opener;
}

// Null selects the real opener.
std::atomic<Opener*> installed{nullptr};

}  // namespace

Opener& current_opener() {
  Opener* opener = installed.load();
  return opener != nullptr ? *opener : real_opener();
}

ScopedOpener::ScopedOpener(Opener& opener) : previous_(installed.exchange(&opener)) {}
ScopedOpener::~ScopedOpener() { installed.store(previous_); }

}  // namespace noteloom::platform
