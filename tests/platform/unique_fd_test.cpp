#include "platform/unique_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>

namespace noteloom::platform {
namespace {

// A descriptor number that is open now; closing it by hand leaves the number free.
int open_null() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(UniqueFd, ClosesWhatItOwnsOnceWhenItGoesAway) {
  const int fd = open_null();
  ASSERT_GE(fd, 0);
  {
    UniqueFd owner(fd);
    UniqueFd moved(std::move(owner));
    EXPECT_FALSE(owner.valid());
    EXPECT_EQ(moved.get(), fd);
    EXPECT_TRUE(is_open(fd));
  }
  EXPECT_FALSE(is_open(fd));
}

TEST(UniqueFd, CheckedCloseSucceedsAndLeavesItEmpty) {
  UniqueFd owner(open_null());
  const int fd = owner.get();
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(owner.close());
  EXPECT_FALSE(owner.valid());
  EXPECT_FALSE(is_open(fd));
  EXPECT_FALSE(owner.close()) << "nothing left to close";
}

TEST(UniqueFd, CheckedCloseReportsTheError) {
  const int fd = open_null();
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::close(fd), 0);  // the number is no longer open: closing it again fails
  UniqueFd owner(fd);
  const std::error_code error = owner.close();
  EXPECT_EQ(error, std::errc::bad_file_descriptor);
  EXPECT_FALSE(owner.valid()) << "a failed close still gives the descriptor up";
}

}  // namespace
}  // namespace noteloom::platform
