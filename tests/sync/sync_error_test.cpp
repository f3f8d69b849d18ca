#include "sync/api/sync_error.h"

#include <gtest/gtest.h>

namespace noteloom::sync {
namespace {

TEST(SyncError, DisplayTexts) {
  struct Case {
    SyncError error;
    std::string text;
  };
  const Case cases[] = {
      {SyncError::not_connected(), "not connected to NoteLoom"},
      {SyncError::auth("Sign in with Apple was cancelled"),
       "authentication failed: Sign in with Apple was cancelled"},
      {SyncError::http("error sending request for url (https://x/y)"),
       "http error: error sending request for url (https://x/y)"},
      {SyncError::sqlite("database is locked"), "sqlite error: database is locked"},
      {SyncError::io("No such file or directory (os error 2)"),
       "io error: No such file or directory (os error 2)"},
      {SyncError::keychain("The credential file is damaged."),
       "keychain error: The credential file is damaged."},
      {SyncError::decode("expected value at line 1 column 1"),
       "json error: expected value at line 1 column 1"},
      {SyncError::api(401, "TOKEN_INVALID", "Token expired"), "api error: 401 TOKEN_INVALID: Token expired"},
      {SyncError::api(500, "", "Server failed"),
       "api error: 500 : Server failed"},  // empty code keeps the blank
      {SyncError::conflict("", std::nullopt, std::nullopt), "conflict on : expected=None current=None"},
      {SyncError::conflict("a.md", "abc", std::nullopt),
       "conflict on a.md: expected=Some(\"abc\") current=None"},
      {SyncError::conflict("a.md", "q\"u\no\\", "x"),
       "conflict on a.md: expected=Some(\"q\\\"u\\no\\\\\") current=Some(\"x\")"},
      {SyncError::invalid_path("../etc"), "invalid path: ../etc"},
      {SyncError::other("The print preview was closed."), "other: The print preview was closed."},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.display_text(), c.text);
}

TEST(SyncError, AFailedIntegrityCheckIsMarkedByHowItWasMadeNotByItsWords) {
  const SyncError failed = SyncError::integrity("The attachment failed its integrity check.");
  EXPECT_EQ(failed.kind(), SyncErrorKind::kOther);
  EXPECT_EQ(failed.display_text(), "other: The attachment failed its integrity check.");
  EXPECT_TRUE(failed.failed_integrity());
  SyncError copied = failed;
  EXPECT_TRUE(copied.failed_integrity());
  EXPECT_FALSE(SyncError::other("The attachment failed its integrity check.").failed_integrity());
}

TEST(SyncError, IoFromErrorCodeCarriesOsNumber) {
  auto e = SyncError::io(std::make_error_code(std::errc::no_such_file_or_directory));
  EXPECT_EQ(e.display_text(), "io error: No such file or directory (os error 2)");
}

TEST(SyncError, ConflictPathCanBeSetLater) {
  auto e = SyncError::conflict("", "a", "b");
  e.set_path("notes/x.md");
  EXPECT_EQ(e.display_text(), "conflict on notes/x.md: expected=Some(\"a\") current=Some(\"b\")");
}

}  // namespace
}  // namespace noteloom::sync
