// A fake cloud in a child process, so that this process's resident set holds only what the
// client side uses: the fake's feed, pages and queued frames stay in the child. The child reads
// one command a line and answers one line:
//
//   hold <ms>             the next feed request is answered <ms> later   -> "ok"
//   pages <n> <folder>    n pages stored as <folder>/page-<i>.md, each a feed entry announced on
//                         the live channel                               -> "done"
//
// start() must run before this process starts any thread (it forks). The child ends when the
// parent closes its end (the destructor, or the parent's exit).
#pragma once

#include <sys/types.h>

#include <string>

namespace noteloom::bench {

class ChildFake {
 public:
  static constexpr const char* kEmail = "live@example.test";
  static constexpr const char* kDevice = "bench-live";

  static ChildFake start();
  ~ChildFake();
  ChildFake(ChildFake&& other) noexcept;
  ChildFake(const ChildFake&) = delete;
  ChildFake& operator=(const ChildFake&) = delete;
  ChildFake& operator=(ChildFake&&) = delete;

  // Sends one command and returns the answer line (exits on a broken pipe).
  std::string ask(const std::string& command);

  const std::string& base_url() const { return base_url_; }
  const std::string& token() const { return token_; }  // kDevice's device token
  const std::string& user_id() const { return user_id_; }

 private:
  ChildFake(pid_t pid, int to_child, int from_child)
      : pid_(pid), to_child_(to_child), from_child_(from_child) {}
  std::string read_line();

  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  std::string base_url_, token_, user_id_;
};

}  // namespace noteloom::bench
