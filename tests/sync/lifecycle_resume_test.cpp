// An operation cut short after each durable step of its finish is completed by the next
// sync_lifecycle, which sends nothing once a receipt is stored.
//
// The cut is a crash: the file step named below throws out of the journal code before or after
// doing its work, so nothing after it runs and no error is recorded, exactly as when the process
// dies there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lifecycle_test_support.h"
#include "sync/document_bundles/lifecycle.h"

namespace noteloom::sync::document_bundles::lifecycle_test {
namespace {

using noteloom::testing::read_text;

struct Crash {};

enum class Step { kLink, kRemove, kFolderFlush };

// The real file system, except that the process "dies" at `step`: before a link or a removal,
// after the change that a folder flush would make durable.
class CrashingOps : public platform::RealFileOps {
 public:
  explicit CrashingOps(Step step) : step_(step) {}

  Status<> hard_link_no_replace(const fs::path& source, const fs::path& target) override {
    if (step_ == Step::kLink) throw Crash{};
    return RealFileOps::hard_link_no_replace(source, target);
  }
  Status<> remove_file(const fs::path& path) override {
    if (step_ == Step::kRemove) throw Crash{};
    return RealFileOps::remove_file(path);
  }
  Status<> sync_directory(const fs::path& dir) override {
    if (step_ == Step::kFolderFlush) throw Crash{};
    return RealFileOps::sync_directory(dir);
  }

 private:
  Step step_;
};

TEST_F(LifecycleTest, TrashResumesFromEachDurableStep) {
  struct Case {
    const char* name;
    Step step;
    bool page_left;
    bool archive_made;
  };
  const std::vector<Case> cases = {
      {"receipt stored", Step::kLink, true, false},
      {"archive linked", Step::kRemove, true, true},
      {"page removed", Step::kFolderFlush, false, true},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    noteloom::testing::write_text(page(), kContent);
    store(clean_record());
    cloud_.clear_requests();
    const std::string key = "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a" + std::to_string(20 + i);
    ASSERT_TRUE(begin_lifecycle(vault(), kActor, kPath, "trash", kVersion, key).ok());

    CrashingOps crashing(c.step);
    EXPECT_THROW((void)sync_lifecycle(vault(), kActor, kPath, client(), crashing), Crash);
    const DocumentBundle cut = stored();
    EXPECT_EQ(cut.status, "trashing");
    ASSERT_TRUE(cut.lifecycle);
    EXPECT_EQ(cut.lifecycle->receipt, receipt(true));
    EXPECT_EQ(fs::exists(page()), c.page_left);
    EXPECT_EQ(fs::exists(archive(key)), c.archive_made);

    auto finished = sync_lifecycle(vault(), kActor, kPath, client());
    ASSERT_TRUE(finished.ok()) << finished.error().display_text();
    EXPECT_EQ(finished->status, "trashed");
    EXPECT_EQ(finished->version, kVersion + 1);
    EXPECT_FALSE(fs::exists(page()));
    EXPECT_EQ(read_text(archive(key)), kContent);
    EXPECT_EQ(lifecycle_requests().size(), 1u) << "a stored receipt is never sent again";
  }
}

TEST_F(LifecycleTest, RestoreResumesAfterThePageWasCreated) {
  DocumentBundle record = clean_record();
  record.status = "trashed";
  store(record);
  fs::remove(page());
  ASSERT_TRUE(begin_lifecycle(vault(), kActor, kPath, "restore", kVersion, kRestoreKey).ok());

  CrashingOps crashing(Step::kFolderFlush);
  EXPECT_THROW((void)sync_lifecycle(vault(), kActor, kPath, client(), crashing), Crash);
  EXPECT_EQ(stored().status, "restoring");
  EXPECT_EQ(read_text(page()), kContent);

  auto finished = sync_lifecycle(vault(), kActor, kPath, client());
  ASSERT_TRUE(finished.ok()) << finished.error().display_text();
  EXPECT_EQ(finished->status, "clean");
  EXPECT_EQ(read_text(page()), kContent);
  EXPECT_EQ(lifecycle_requests().size(), 1u);
}

TEST_F(LifecycleTest, ATrashWhosePageAndArchiveAreBothGoneStopsInConflict) {
  ASSERT_TRUE(begin_lifecycle(vault(), kActor, kPath, "trash", kVersion, kKey).ok());
  CrashingOps crashing(Step::kLink);
  EXPECT_THROW((void)sync_lifecycle(vault(), kActor, kPath, client(), crashing), Crash);
  fs::remove(page());
  auto stopped = sync_lifecycle(vault(), kActor, kPath, client());
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(
      stopped.error().display_text(),
      "other: The local source or its Trash archive is unavailable. The full recovery JSON remains saved.");
  EXPECT_EQ(stored().status, "conflict");
  EXPECT_TRUE(fs::exists(snapshot()));
}

}  // namespace
}  // namespace noteloom::sync::document_bundles::lifecycle_test
