#include "attachment_files/file_hash.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "lib/sha256_hex.h"
#include "platform/unique_fd.h"
#include "support/temp_dir.h"

namespace noteloom::attachment_files {
namespace {

using testing::TempDir;

platform::UniqueFd open_read(const std::filesystem::path& path) {
  return platform::UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
}

TEST(HashFd, HashesWhatHashFileHashesAtEverySizeAroundABlock) {
  TempDir dir("hash-fd");
  const std::vector<std::size_t> sizes = {0, 1, 65535, 65536, 65537, 4 * 65536, 4 * 65536 + 1, 600'000};
  for (std::size_t size : sizes) {
    std::string content(size, '\0');
    for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>(i * 7 + size);
    const auto path = dir / ("file-" + std::to_string(size));
    std::ofstream(path, std::ios::binary) << content;
    const auto fd = open_read(path);
    ASSERT_TRUE(fd.valid());
    auto hashed = hash_fd(fd.get());
    ASSERT_TRUE(hashed.ok()) << size;
    EXPECT_EQ(*hashed, sha256_hex(content)) << size;
    EXPECT_EQ(*hashed, *hash_file(path)) << size;
  }
}

TEST(HashFd, RefusesWhatIsNotARegularFile) {
  TempDir dir("hash-fd");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  for (const auto& path : {dir.path(), dir / "pipe"}) {
    const auto fd = open_read(path);
    ASSERT_TRUE(fd.valid()) << path;
    auto hashed = hash_fd(fd.get());
    ASSERT_FALSE(hashed.ok()) << path;
    EXPECT_EQ(hashed.error(), "The descriptor is not a regular file, so it has no content to hash.");
  }
  EXPECT_FALSE(hash_fd(-1).ok());
}

}  // namespace
}  // namespace noteloom::attachment_files
