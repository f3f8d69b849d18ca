// A temporary vault for the whole-vault query tests, removed at the end of the test.
#pragma once

#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace noteloom::vault::testing {

// Owns a directory of its own, with the vault one or more levels below it. That leaves room for
// paths beside the vault, such as base() / "missing". Copying is deleted because each copy's
// destructor would remove the same tree.
class QueryVault {
 public:
  explicit QueryVault(std::string_view name = "vault") {
    // The counter is shared by all instances in the process and the process id separates parallel
    // test runs, so no two live vaults get the same directory.
    static std::atomic<int> counter{0};
    base_ = std::filesystem::temp_directory_path() /
            ("noteloom-queries-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    // Process ids are reused, so a directory left by an earlier run that ended early is cleared
    // first.
    std::filesystem::remove_all(base_);
    root_ = base_ / std::string(name);
    std::filesystem::create_directories(root_);
  }
  ~QueryVault() {
    // The overload taking an error code reports failure without throwing, since an exception
    // leaving a destructor would end the program.
    std::error_code ec;
    std::filesystem::remove_all(base_, ec);
  }
  QueryVault(const QueryVault&) = delete;
  QueryVault& operator=(const QueryVault&) = delete;

  const std::filesystem::path& root() const { return root_; }
  const std::filesystem::path& base() const { return base_; }

  std::filesystem::path write(const std::string& relative, std::string_view content) const {
    const auto path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the path is returned. Binary mode keeps the bytes as given.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  void mkdir(const std::string& relative) const { std::filesystem::create_directories(root_ / relative); }

  // Marks the file as a cloud placeholder (the Linux stand-in: an extended attribute).
  void make_placeholder(const std::string& relative) const {
    const auto path = root_ / relative;
    ::setxattr(path.c_str(), "user.noteloom.dataless", "1", 1, 0);
  }

 private:
  std::filesystem::path base_;
  std::filesystem::path root_;
};

// Takes the vector by value, so the caller's own copy keeps its order.
template <typename T>
std::vector<T> sorted(std::vector<T> items) {
  std::sort(items.begin(), items.end());
  return items;
}

}  // namespace noteloom::vault::testing
