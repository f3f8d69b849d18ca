#include "child_fake.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <utility>

#include "../measure.h"
#include "fake_cloud/fake_cloud.h"

namespace noteloom::bench {
namespace {

void write_line(int fd, const std::string& line) {
  const std::string bytes = line + "\n";
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + sent, bytes.size() - sent);
    check(n > 0, "writing to the fake's pipe");
    sent += static_cast<std::size_t>(n);
  }
}

// One line without its line feed; false at the end of the stream.
bool read_line_from(int fd, std::string& line) {
  line.clear();
  char c = 0;
  for (;;) {
    const ssize_t n = ::read(fd, &c, 1);
    if (n <= 0) return false;
    if (c == '\n') return true;
    line += c;
  }
}

std::string page_text(const std::string& folder, long i) {
  return "# Page " + std::to_string(i) + " of " + folder + "\n\n" +
         std::string(400 + i % 400, static_cast<char>('a' + i % 26)) + "\n";
}

[[noreturn]] void serve(int commands, int answers) {
  {
    testing::FakeCloud cloud;
    const std::string user_id = cloud.add_account({.email = ChildFake::kEmail, .password = "pw"});
    const std::string token = cloud.issue_device_token(ChildFake::kEmail, ChildFake::kDevice);
    write_line(answers, "ready " + cloud.base_url() + " " + token + " " + user_id);
    std::string line;
    while (read_line_from(commands, line)) {
      std::istringstream words(line);
      std::string verb;
      words >> verb;
      if (verb == "hold") {
        long ms = 0;
        words >> ms;
        cloud.fault("GET", "/vault/changes",
                    testing::FakeFault{.delay = std::chrono::milliseconds(ms), .times = 1});
        write_line(answers, "ok");
      } else if (verb == "pages") {
        long count = 0;
        std::string folder;
        words >> count >> folder;
        for (long i = 0; i < count; ++i) {
          cloud.add_page(ChildFake::kEmail,
                         testing::FakePage{.path = folder + "/page-" + std::to_string(i) + ".md",
                                           .content = page_text(folder, i)});
        }
        write_line(answers, "done");
      } else {
        write_line(answers, "unknown command");
      }
    }
  }
  std::_Exit(0);
}

}  // namespace

ChildFake ChildFake::start() {
  int down[2], up[2];
  check(::pipe(down) == 0 && ::pipe(up) == 0, "the fake's pipes");
  const pid_t pid = ::fork();
  check(pid >= 0, "forking the fake");
  if (pid == 0) {
    ::close(down[1]);
    ::close(up[0]);
    serve(down[0], up[1]);
  }
  ::close(down[0]);
  ::close(up[1]);
  ChildFake child(pid, down[1], up[0]);
  std::istringstream ready(child.read_line());
  std::string word;
  ready >> word >> child.base_url_ >> child.token_ >> child.user_id_;
  check(word == "ready" && !child.user_id_.empty(), "the fake's start");
  return child;
}

ChildFake::ChildFake(ChildFake&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      to_child_(std::exchange(other.to_child_, -1)),
      from_child_(std::exchange(other.from_child_, -1)),
      base_url_(std::move(other.base_url_)),
      token_(std::move(other.token_)),
      user_id_(std::move(other.user_id_)) {}

ChildFake::~ChildFake() {
  if (pid_ < 0) return;
  ::close(to_child_);  // the child's command loop ends
  ::close(from_child_);
  ::waitpid(pid_, nullptr, 0);
}

std::string ChildFake::ask(const std::string& command) {
  write_line(to_child_, command);
  return read_line();
}

std::string ChildFake::read_line() {
  std::string line;
  check(read_line_from(from_child_, line), "an answer from the fake");
  return line;
}

}  // namespace noteloom::bench
