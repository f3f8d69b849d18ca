#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crash/file_op_stop.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace noteloom::testing {
namespace {

namespace fs = std::filesystem;

struct Stopped {};

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// One atomic write is four durable operations: create, write and flush, rename, folder flush.
TEST(StoppingFileOps, StopsAtEachOperationOfAnAtomicWriteLeavingTheOldFileOrTheNew) {
  const std::string old_text = "old text\n", new_text = "new text, twice as long as the old\n";
  struct Case {
    std::uint64_t stop_at;
    std::string target;   // what the target holds after the stop
    std::string partial;  // what the temporary file holds ("" when there is none)
  };
  const std::vector<Case> cases = {
      {1, old_text, ""},                                       // before the temporary file exists
      {2, old_text, new_text.substr(0, new_text.size() / 2)},  // half the bytes written
      {3, old_text, new_text},                                 // written, not yet renamed
      {4, new_text, ""},                                       // renamed, folder not yet flushed
  };
  for (const Case& c : cases) {
    TempDir dir("stop");
    write_text(dir / "page.md", old_text);
    StoppingFileOps ops(c.stop_at, [] { throw Stopped{}; });
    EXPECT_THROW((void)ops.write_file_atomic(dir / "page.md", bytes_of(new_text), 0644), Stopped)
        << c.stop_at;
    EXPECT_EQ(ops.count(), c.stop_at);
    EXPECT_EQ(read_text(dir / "page.md"), c.target) << c.stop_at;
    std::string partial;
    for (const auto& name : names_in(dir.path())) {
      if (name != "page.md") partial = read_text(dir / name);
    }
    EXPECT_EQ(partial, c.partial) << c.stop_at;
  }
}

TEST(StoppingFileOps, CountsOnlyDurableOperationsAndKeepsTheTally) {
  TempDir dir("stop");
  StoppingFileOps ops(0, [] { throw Stopped{}; });
  ops.keep_tally(platform::UniqueFd(::open((dir / "tally").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)));
  ASSERT_TRUE(ops.write_file_atomic(dir / "a.md", bytes_of("a"), 0644));
  ASSERT_TRUE(ops.hard_link_no_replace(dir / "a.md", dir / "b.md"));
  ASSERT_TRUE(ops.rename_no_replace(dir / "b.md", dir / "c.md"));
  ASSERT_TRUE(ops.remove_file(dir / "c.md"));
  fs::create_directory(dir / "empty");
  ASSERT_TRUE(ops.remove_empty_directory(dir / "empty"));
  // Reads, listings and status calls leave no trace a crash could tear.
  ASSERT_TRUE(ops.status_at(AT_FDCWD, dir / "a.md"));
  ASSERT_TRUE(ops.open_read_at(AT_FDCWD, dir / "a.md"));
  EXPECT_EQ(ops.count(), 8u);
  EXPECT_EQ(read_tally(dir / "tally"), 8u);
  EXPECT_EQ(read_tally(dir / "missing"), 0u);
}

TEST(StoppingFileOps, ReadsItsSettingsFromTheEnvironment) {
  const struct {
    const char* value;
    std::optional<std::uint64_t> expected;
  } cases[] = {{nullptr, std::nullopt}, {"", std::nullopt},  {"0", 0}, {"17", 17}, {"-3", std::nullopt},
               {"4x", std::nullopt},    {" 5", std::nullopt}};
  for (const auto& c : cases) {
    if (c.value == nullptr) {
      ::unsetenv("NOTELOOM_TEST_STOP_AT");
    } else {
      ::setenv("NOTELOOM_TEST_STOP_AT", c.value, 1);
    }
    EXPECT_EQ(count_from_env("NOTELOOM_TEST_STOP_AT"), c.expected) << (c.value ? c.value : "(unset)");
  }
  ::unsetenv("NOTELOOM_TEST_STOP_AT");
}

}  // namespace
}  // namespace noteloom::testing
