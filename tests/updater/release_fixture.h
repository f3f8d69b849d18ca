// What the updater tests serve and sign: a loopback HTTP server of fixed answers, a minisign key
// pair made with the minisign tool at test time, and gzip-compressed tar packages.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace noteloom::testing {

// Answers GET requests on 127.0.0.1 from a table of paths; one request per connection.
class LoopbackServer {
 public:
  struct Answer {
    int status = 200;
    std::string body;
    bool stall = false;  // accept, read the request and never answer
  };

  LoopbackServer();
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  void set(const std::string& path, Answer answer);
  // "http://127.0.0.1:PORT" + path.
  std::string url(const std::string& path) const;

 private:
  void serve();
  void answer(int fd);

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  std::vector<int> stalled_;
  std::thread thread_;
};

// A minisign key pair in a temporary folder, without a password.
class MinisignKeys {
 public:
  MinisignKeys();
  // Base64 of the public-key file: the form of the updater's `pubkey` setting.
  std::string pubkey_setting() const;
  // The signature file for `data`, with `trusted_comment`; `legacy` for the older "Ed" form.
  std::string sign(const std::string& data, const std::string& trusted_comment, bool legacy = false) const;

 private:
  TempDir dir_{"minisign"};
};

struct PackageFile {
  std::string path;
  std::string content;
};

// A gzip-compressed tar archive of regular files (mode 0755).
std::string make_package(const std::vector<PackageFile>& files);

std::string base64(const std::string& bytes);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& content);

}  // namespace noteloom::testing
