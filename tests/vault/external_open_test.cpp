// Reveal and web links handed to the desktop through a recording opener.
#include "vault/external_open.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/opener.h"
#include "support/recording_opener.h"

namespace noteloom::vault {
namespace {
namespace fs = std::filesystem;

using testing::RecordingOpener;

class ExternalOpen : public ::testing::Test {
 protected:
  RecordingOpener opener;
  // The order of the members matters: the recorder is built before the scope that refers to it and
  // destroyed after it, so the installed opener never outlives its target.
  platform::ScopedOpener installed{opener};
};

TEST_F(ExternalOpen, RevealNeedsAnAbsolutePath) {
  ASSERT_TRUE(open_in_finder("/home/me/vault/a.md").ok());
  EXPECT_EQ(opener.revealed, std::vector<std::string>{"/home/me/vault/a.md"});
  // "~" is not expanded, and "-R" could be taken for an option by a command-line tool. All are
  // refused before the opener is reached, so the recorded count stays at 1.
  for (const char* path : {"", "relative/a.md", "~/vault", "-R"}) {
    EXPECT_FALSE(open_in_finder(path).ok()) << path;
  }
  EXPECT_EQ(opener.revealed.size(), 1u);
}

TEST_F(ExternalOpen, OnlyWebLinksAreOpened) {
  // The scheme is compared without regard to case, yet the link is handed on as typed, upper case
  // included.
  for (const char* url : {"https://example.org/a?b=c", "http://example.org", "HTTPS://EXAMPLE.ORG"}) {
    EXPECT_TRUE(open_external_url(url).ok()) << url;
  }
  for (const char* url : {"mailto:a@example.org", "file:///etc/passwd", "javascript:alert(1)", "example.org",
                          "/usr/bin/xterm", "", "httpx://a", "--help", "ftp://example.org"}) {
    auto opened = open_external_url(url);
    ASSERT_FALSE(opened.ok()) << url;
    EXPECT_EQ(opened.error(), "Only http and https links can be opened.");
  }
  EXPECT_EQ(opener.opened, (std::vector<std::string>{"https://example.org/a?b=c", "http://example.org",
                                                     "HTTPS://EXAMPLE.ORG"}));
}

TEST(RealOpener, ReportsAToolThatCannotStart) {
  // With an empty PATH the tool cannot be found; the error is the system's text.
  const std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", "/nonexistent-dir", 1);
  auto opened = platform::current_opener().open("https://example.org");
  ::setenv("PATH", saved.c_str(), 1);
  // PATH is already restored at this point, because a failing ASSERT leaves the function at once
  // and would pass the changed PATH on to later tests.
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace noteloom::vault
