// The sync state's pending uploads: saved, replaced, read back after reopening and forgotten.
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "sync/state/sync_state.h"

namespace noteloom::sync {
namespace {

// Runs one path through the whole life of a pending upload: absent, saved, overwritten, read by a
// second open, removed.
TEST(PendingUploadState, SavedJobsAreReplacedKeptAcrossOpensAndRemoved) {
  testing::TempDir vault("pending-upload");
  // Both jobs share a path and differ in every other field, so the comparison after reopening
  // shows that the second save replaced the entire entry and not just its job id.
  const PendingUpload first{"_assets/a.pdf", "job-1", std::string(64, 'a'), "", 5};
  const PendingUpload second{"_assets/a.pdf", "job-2", std::string(64, 'b'), std::string(64, 'c'), 10};
  {
    auto state = SyncState::open(vault.path());
    ASSERT_TRUE(state.ok()) << state.error().display_text();
    auto none = (*state)->pending_upload("_assets/a.pdf");
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(*none, std::nullopt);
    ASSERT_TRUE((*state)->save_pending_upload(first).ok());
    ASSERT_TRUE((*state)->save_pending_upload(second).ok());
  }
  // The first handle went away with its scope, so this one has to read what was stored.
  auto state = SyncState::open(vault.path());
  ASSERT_TRUE(state.ok());
  auto kept = (*state)->pending_upload("_assets/a.pdf");
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(*kept, second);
  ASSERT_TRUE((*state)->remove_pending_upload("_assets/a.pdf").ok());
  // Removing a path that was never saved succeeds too, so a caller needs no lookup first.
  ASSERT_TRUE((*state)->remove_pending_upload("_assets/never.pdf").ok());
  EXPECT_EQ(*(*state)->pending_upload("_assets/a.pdf"), std::nullopt);
}

}  // namespace
}  // namespace noteloom::sync
