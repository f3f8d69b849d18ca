#include "crash/bridge_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace noteloom::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kAddressPrefix = "NoteLoom bridge listening on http://127.0.0.1:";
constexpr auto kStartLimit = std::chrono::seconds(30);
constexpr auto kPollInterval = std::chrono::milliseconds(5);

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The last `limit` bytes of the child's error output, for a failure message.
std::string error_tail(const fs::path& path, std::size_t limit = 2000) {
  std::string text = file_text(path);
  return text.size() > limit ? text.substr(text.size() - limit) : text;
}

// The port of a complete address line in `out`, or 0 while there is none yet.
std::uint16_t port_in(const std::string& out) {
  const auto at = out.find(kAddressPrefix);
  if (at == std::string::npos || out.find('\n', at) == std::string::npos) return 0;
  return static_cast<std::uint16_t>(
      std::strtoul(out.c_str() + at + std::strlen(kAddressPrefix), nullptr, 10));
}

// This process's environment with the bridge's own variables set.
std::vector<std::string> child_environment(const fs::path& data_dir, const std::string& token) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    if (text.starts_with("NOTELOOM_DATA_DIR=") || text.starts_with("NOTELOOM_BRIDGE_TOKEN=")) continue;
    env.emplace_back(text);
  }
  env.push_back("NOTELOOM_DATA_DIR=" + data_dir.string());
  env.push_back("NOTELOOM_BRIDGE_TOKEN=" + token);
  return env;
}

}  // namespace

BridgeProcess::BridgeProcess(fs::path executable, fs::path work, std::string token)
    : executable_(std::move(executable)), work_(std::move(work)), token_(std::move(token)) {}

BridgeProcess::~BridgeProcess() { kill_hard(); }

void BridgeProcess::start(const std::vector<std::string>& extra_env) {
  if (running()) throw std::logic_error("The bridge is already running.");
  fs::create_directories(work_ / "data");
  const fs::path out = work_ / "bridge.out";
  const fs::path err = work_ / "bridge.err";

  std::vector<std::string> args{executable_.string(), "--serve"};
  std::vector<std::string> env = child_environment(work_ / "data", token_);
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("Cannot start " + executable_.string() + ": " + std::strerror(rc));
  pid_ = pid;

  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (const auto port = port_in(file_text(out)); port != 0) {
      port_ = port;
      return;
    }
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("The bridge exited before listening (status " + std::to_string(status) +
                               "). Its error output:\n" + error_tail(err));
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  kill_hard();
  throw std::runtime_error("The bridge printed no address within 30 seconds. Its error output:\n" +
                           error_tail(err));
}

bool BridgeProcess::exited() {
  if (!running()) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
  pid_ = -1;
  port_ = 0;
  return true;
}

void BridgeProcess::kill_hard() {
  if (!running()) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  port_ = 0;
}

}  // namespace noteloom::testing
