/*
 * Tells placeholder files from ordinary ones by an extended attribute, and runs an external
 * program to download one. The program is named by an environment variable, gets the path as its
 * sole argument, and is waited for, so download_placeholder() blocks until it ends. What it writes
 * to standard error is collected through a pipe and returned with its exit status.
 */
#include "platform/placeholder.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "platform/file_ops.h"
#include "platform/unique_fd.h"

extern char** environ;

namespace noteloom::platform {

Result<bool> is_placeholder(const std::filesystem::path& path) {
  struct stat info {};
  // Checked first so that a missing file is an error, while a failed attribute lookup afterwards
  // just means false.
  if (::stat(path.c_str(), &info) != 0) {
    return fail(os_error_text(errno));
  }
  // Only the attribute's presence matters; its value is not read.
  return ::getxattr(path.c_str(), kPlaceholderAttribute, nullptr, 0) >= 0;
}

PlaceholderDownload download_placeholder(const std::filesystem::path& path) {
  PlaceholderDownload result;
  const char* program = std::getenv(kPlaceholderDownloadVariable);
  if (program == nullptr || *program == '\0') return result;

  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return result;
  const UniqueFd read_end(pipe_fds[0]);
  UniqueFd write_end(pipe_fds[1]);

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return result;
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // The duplicate on standard error does not inherit O_CLOEXEC, so it survives the exec while both
  // original pipe ends close in the child.
  posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDERR_FILENO);

  std::string program_text = program;
  std::string path_text = path.string();
  char* argv[] = {program_text.data(), path_text.data(), nullptr};
  pid_t pid = -1;
  const int spawn_error = ::posix_spawnp(&pid, program_text.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  write_end.reset();  // the child holds its own copy; end of file comes when it exits
  if (spawn_error != 0) return result;

  char buffer[4096];
  // Drained before waitpid: a child writing more than the pipe holds would otherwise block and
  // never exit.
  for (;;) {
    const ssize_t n = ::read(read_end.get(), buffer, sizeof buffer);
    if (n > 0) {
      result.error_output.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }

  int status = 0;
  pid_t waited;
  do {
    waited = ::waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited != pid) return result;
  result.ran = true;
  // An exit code of 3 is reported as 3; death by a signal gives -1.
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace noteloom::platform
