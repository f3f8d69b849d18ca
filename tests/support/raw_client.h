// A raw HTTP/1.1 client on 127.0.0.1 for tests of the loopback servers, as a hostile caller would
// use one: bytes sent exactly as given, answers read as they come.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace noteloom::testing {

inline std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

struct Reply {
  int status = 0;    // 0: no answer
  std::string head;  // status line and header fields, lowered
  std::string body;
};

// One client connection. Every read gives up after a guard, so that a server that never answers
// fails the test instead of hanging it.
class Client {
 public:
  explicit Client(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
    timeval guard{10, 0};
    if (fd_ >= 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
  }
  ~Client() {
    if (fd_ >= 0) ::close(fd_);
  }
  Client(Client&& other) noexcept : fd_(std::exchange(other.fd_, -1)), pending_(std::move(other.pending_)) {}
  Client& operator=(Client&&) = delete;

  bool connected() const { return fd_ >= 0; }

  // False once the server has closed its end.
  bool send(std::string_view data) {
    while (!data.empty()) {
      const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  Reply read_reply() {
    Reply reply;
    std::size_t end;
    while ((end = pending_.find("\r\n\r\n")) == std::string::npos) {
      if (!receive()) return reply;
    }
    reply.head = lowered(pending_.substr(0, end + 2));
    pending_.erase(0, end + 4);
    reply.status = std::stoi(reply.head.substr(9, 3));
    std::size_t length = 0;
    if (auto at = reply.head.find("\r\ncontent-length: "); at != std::string::npos) {
      length = std::stoul(reply.head.substr(at + 18));
    }
    while (pending_.size() < length) {
      if (!receive()) return Reply{};
    }
    reply.body = pending_.substr(0, length);
    pending_.erase(0, length);
    return reply;
  }

  // Everything up to and including `marker`; empty when it never comes.
  std::string read_through(std::string_view marker) {
    std::size_t at;
    while ((at = pending_.find(marker)) == std::string::npos) {
      if (!receive()) return {};
    }
    std::string text = pending_.substr(0, at + marker.size());
    pending_.erase(0, at + marker.size());
    return text;
  }

  // Whether the server ends the connection (end of stream or reset) within the guard.
  bool closed_by_server() {
    char sink[4096];
    for (;;) {
      const ssize_t n = ::recv(fd_, sink, sizeof sink, 0);
      if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
      if (n < 0) return false;
    }
  }

  // Whether the server has already ended the connection; does not wait.
  bool ended_now() {
    char sink[4096];
    for (;;) {
      const ssize_t n = ::recv(fd_, sink, sizeof sink, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
      if (n < 0) return false;
    }
  }

 private:
  bool receive() {
    char chunk[65536];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    pending_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  int fd_ = -1;
  std::string pending_;
};

}  // namespace noteloom::testing
