#include "crash/bridge_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace noteloom::testing {
namespace {

// Closes the socket however the call ends.
class Socket {
 public:
  Socket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

BridgeReply lost(std::string what) { return {BridgeReply::kLost, nullptr, std::move(what)}; }

std::string errno_words() { return std::strerror(errno); }

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The value of header `name` (lower case) in the header block, or empty.
std::string header_value(std::string_view head, std::string_view name) {
  std::size_t line = head.find("\r\n");
  while (line != std::string_view::npos && line + 2 < head.size()) {
    const std::size_t start = line + 2;
    const std::size_t end = head.find("\r\n", start);
    const std::string_view text = head.substr(start, end == std::string_view::npos ? end : end - start);
    const std::size_t colon = text.find(':');
    if (colon == name.size()) {
      bool same = true;
      for (std::size_t i = 0; i < colon; ++i)
        same = same && std::tolower(static_cast<unsigned char>(text[i])) == name[i];
      if (same) {
        std::string_view value = text.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        return std::string(value);
      }
    }
    line = end;
  }
  return {};
}

}  // namespace

BridgeReply BridgeClient::call(const std::string& command, const Json& args,
                               const std::function<void()>& sent) const {
  Socket socket;
  if (socket.fd() < 0) return lost("socket: " + errno_words());
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port_);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return lost("connect: " + errno_words());
  }

  const std::string body = args.dump();
  std::string request =
      "POST /ipc/" + command + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
      "\r\nAuthorization: Bearer " + token_ +
      "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\nConnection: close\r\n\r\n";
  if (!send_all(socket.fd(), request) || !send_all(socket.fd(), body)) return lost("send: " + errno_words());
  if (sent) sent();

  // The bridge sets Content-Length on every reply; read the head, then exactly that much body.
  std::string reply;
  std::size_t head_end = std::string::npos;
  std::size_t expected = 0;
  char buffer[64 * 1024];
  while (true) {
    if (head_end != std::string::npos && reply.size() >= head_end + 4 + expected) break;
    const ssize_t n = ::recv(socket.fd(), buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return lost("recv: " + errno_words());
    if (n == 0) return lost("the connection closed before the reply was complete");
    reply.append(buffer, static_cast<std::size_t>(n));
    if (head_end == std::string::npos && (head_end = reply.find("\r\n\r\n")) != std::string::npos) {
      const std::string length = header_value(std::string_view(reply).substr(0, head_end), "content-length");
      if (length.empty()) return lost("a reply without Content-Length");
      expected = std::strtoull(length.c_str(), nullptr, 10);
    }
  }

  if (!reply.starts_with("HTTP/1.1 200 ")) {
    return {BridgeReply::kError, nullptr, "The bridge answered " + reply.substr(0, reply.find("\r\n")) + "."};
  }
  Json envelope =
      Json::parse(reply.begin() + static_cast<std::ptrdiff_t>(head_end + 4), reply.end(), nullptr, false);
  if (envelope.is_object() && envelope.contains("ok"))
    return {BridgeReply::kOk, std::move(envelope["ok"]), {}};
  if (envelope.is_object() && envelope.contains("error") && envelope["error"].is_string()) {
    return {BridgeReply::kError, nullptr, envelope["error"].get<std::string>()};
  }
  return {BridgeReply::kError, nullptr, "The bridge's reply is neither an ok nor an error envelope."};
}

}  // namespace noteloom::testing
