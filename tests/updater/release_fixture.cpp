/*
 * Gives the updater tests a real server, real signatures and real archives. LoopbackServer accepts
 * connections on a thread of its own and answers them one after another from a table that tests
 * may change at any time under a mutex. MinisignKeys runs the minisign program, which must be on
 * the PATH, and exchanges keys, data and signatures with it through files in a temporary folder.
 * Packages are built in memory with libarchive.
 */
#include "updater/release_fixture.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace noteloom::testing {
namespace {

// The arguments are taken by value because argv points into these strings. Standard input is
// /dev/null, so a tool that asks a question reads end of file instead of waiting; its standard
// error stays visible. A tool that cannot start, exits with a nonzero status or dies from a signal
// throws.
void run_tool(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(args[0] + " failed");
}

// One send may take only part of the text, so the rest is sent in a loop. MSG_NOSIGNAL keeps a
// client that hung up from killing the test process with SIGPIPE; the answer is then dropped.
void send_all(int fd, const std::string& text) {
  std::size_t sent = 0;
  while (sent < text.size()) {
    const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

}  // namespace

LoopbackServer::LoopbackServer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port in the zeroed address is 0, so the kernel picks a free one, and getsockname reads it
  // back once the socket is bound.
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  // The thread starts last, when the listener and the port are set. A client that connects earlier
  // waits in the listen queue.
  thread_ = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer() {
  // The flag is set before the shutdown wakes the blocked accept, so the loop sees it and ends.
  // The listener is closed only after the join, while no thread can still be using its number, and
  // stalled_ then needs no lock.
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  thread_.join();
  ::close(listener_);
  for (int fd : stalled_) ::close(fd);
}

void LoopbackServer::set(const std::string& path, Answer answer) {
  std::lock_guard lock(mutex_);
  answers_[path] = std::move(answer);
}

std::string LoopbackServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void LoopbackServer::serve() {
  while (!stopping_) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    // A failed accept goes back to the loop condition, which is how the shutdown in the destructor
    // ends the thread.
    if (fd < 0) continue;
    answer(fd);
  }
}

void LoopbackServer::answer(int fd) {
  std::string request;
  char buffer[4096];
  // The blank line that ends the headers may be split between two reads, so the search covers the
  // whole text received so far.
  while (request.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    request.append(buffer, static_cast<std::size_t>(n));
  }
  // "GET /feed HTTP/1.1" yields the target "/feed". It must equal a table key exactly, query
  // string included; otherwise the 404 below stands.
  std::istringstream line(request.substr(0, request.find("\r\n")));
  std::string method, target;
  line >> method >> target;
  Answer found{404, "not found", false};
  {
    std::lock_guard lock(mutex_);
    // The answer is copied, so the lock is not held while sending and a test can call set
    // meanwhile.
    if (auto it = answers_.find(target); it != answers_.end()) found = it->second;
    if (found.stall) {
      // The descriptor stays open until the destructor closes it. The client thus meets silence
      // and not a closed connection, and the thread is free for the next one.
      stalled_.push_back(fd);
      return;
    }
  }
  send_all(fd, "HTTP/1.1 " + std::to_string(found.status) +
                   " X\r\nContent-Length: " + std::to_string(found.body.size()) +
                   "\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n" + found.body);
  ::shutdown(fd, SHUT_WR);
  // Reading until the client closes avoids a connection reset: closing a socket with unread input
  // can make the client lose the end of the answer.
  while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
  }
  ::close(fd);
}

MinisignKeys::MinisignKeys() {
  run_tool({"minisign", "-G", "-W", "-p", (dir_ / "key.pub").string(), "-s", (dir_ / "key.sec").string()});
}

std::string MinisignKeys::pubkey_setting() const { return base64(read_file(dir_ / "key.pub")); }

std::string MinisignKeys::sign(const std::string& data, const std::string& trusted_comment,
                               bool legacy) const {
  // The counter is shared by the key pairs, so each signing gets its own data and signature file
  // names.
  static std::atomic<int> counter{0};
  const auto file = dir_ / ("data-" + std::to_string(counter++));
  write_file(file, data);
  std::vector<std::string> args{"minisign", "-S"};
  if (legacy) args.push_back("-l");
  const std::vector<std::string> rest{"-s", (dir_ / "key.sec").string(), "-m", file.string(),
                                      "-x", file.string() + ".minisig",  "-t", trusted_comment};
  args.insert(args.end(), rest.begin(), rest.end());
  run_tool(args);
  return read_file(file.string() + ".minisig");
}

std::string make_package(const std::vector<PackageFile>& files) {
  // The compressed package has to fit into this 1 MiB buffer; the used count tells how much of it
  // is the archive.
  std::vector<char> out(1 << 20);
  std::size_t used = 0;
  struct archive* writer = archive_write_new();
  archive_write_add_filter_gzip(writer);
  archive_write_set_format_pax_restricted(writer);
  // A last block of 1 byte means no padding, so the package ends where the gzip data ends.
  archive_write_set_bytes_in_last_block(writer, 1);
  if (archive_write_open_memory(writer, out.data(), out.size(), &used) != ARCHIVE_OK) {
    throw std::runtime_error("cannot open the archive writer");
  }
  for (const auto& f : files) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, f.path.c_str());
    archive_entry_set_size(entry, static_cast<la_int64_t>(f.content.size()));
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0755);
    archive_write_header(writer, entry);
    archive_write_data(writer, f.content.data(), f.content.size());
    archive_entry_free(entry);
  }
  // Closing flushes the compressor, so the used count is final only after this call.
  archive_write_close(writer);
  archive_write_free(writer);
  return std::string(out.data(), used);
}

// The encoded length counts a terminating NUL: 3 bytes need 4 characters plus 1, and the result is
// cut back from 5 to 4.
std::string base64(const std::string& bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// A file that cannot be opened reads as an empty string and raises no error.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

}  // namespace noteloom::testing
