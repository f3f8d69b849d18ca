// A temporary vault directory for the vault tests, removed at the end of the test.
#pragma once

#include <unistd.h>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace noteloom::vault::testing {

class TempVault {
 public:
  explicit TempVault(std::string_view name = "vault") {
    static std::atomic<int> counter{0};
    base_ = std::filesystem::temp_directory_path() /
            ("noteloom-vault-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(base_);
    root_ = base_ / std::string(name);
    std::filesystem::create_directories(root_);
  }
  ~TempVault() {
    std::error_code ec;
    std::filesystem::remove_all(base_, ec);
  }
  TempVault(const TempVault&) = delete;
  TempVault& operator=(const TempVault&) = delete;

  const std::filesystem::path& root() const { return root_; }
  const std::filesystem::path& base() const { return base_; }
  std::string root_text() const { return root_.string(); }

  // Writes `content` at the vault-relative `relative`, creating folders.
  std::filesystem::path write(const std::string& relative, std::string_view content) const {
    const auto path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  std::string read(const std::string& relative) const {
    std::ifstream in(root_ / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // A folder beside the vault (not inside it).
  std::filesystem::path make_outside_dir() const {
    const auto dir = base_ / "outside";
    std::filesystem::create_directories(dir);
    return dir;
  }

 private:
  std::filesystem::path base_;
  std::filesystem::path root_;
};

}  // namespace noteloom::vault::testing
