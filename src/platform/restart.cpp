#include "platform/restart.h"

#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "platform/file_ops.h"

namespace noteloom::platform {
namespace {

std::atomic<bool> g_restart{false};
std::mutex g_executable_mutex;
std::filesystem::path g_executable = "/proc/self/exe";

}  // namespace

void request_restart() { g_restart.store(true); }
bool restart_requested() { return g_restart.load(); }

void set_restart_executable(std::filesystem::path executable) {
  std::lock_guard lock(g_executable_mutex);
  g_executable = std::move(executable);
}

Status<> restart_self() {
  // The arguments exactly as this process received them, NUL-separated.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < raw.size()) {
    std::size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    args.emplace_back(raw.substr(start, end - start));
    start = end + 1;
  }
  if (args.empty()) return fail("The application cannot restart: its own arguments cannot be read.");
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // Leave nothing of this run open in the next one (sockets, web-view pipes, locks).
  ::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
  std::filesystem::path executable;
  {
    std::lock_guard lock(g_executable_mutex);
    executable = g_executable;
  }
  ::execv(executable.c_str(), argv.data());
  return fail("The application cannot restart: " + os_error_text(errno));
}

}  // namespace noteloom::platform
