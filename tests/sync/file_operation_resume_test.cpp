// A copy or move cut short at each durable file step of its finish is completed by the next
// sync_lifecycle, which sends nothing once the receipt is stored and writes no file twice.
//
// The cut is a crash: the n-th durable file call throws out of the journal code before it takes
// effect, so nothing after it runs and no error is recorded, exactly as when the process dies there.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "file_operation_test_support.h"
#include "journal_test_support.h"

namespace noteloom::sync::document_bundles::file_operation_test {
namespace {

struct Crash {};

// The real file system, numbering its durable calls; the `stop_at`-th throws instead (0: none).
// Every call made is listed by name and path.
class CrashingOps : public platform::RealFileOps {
 public:
  explicit CrashingOps(int stop_at) : stop_at_(stop_at) {}
  // Stops at the first call listed as `call` instead.
  explicit CrashingOps(std::string call) : stop_at_(0), stop_on_(std::move(call)) {}

  Result<platform::UniqueFd> create_exclusive(const fs::path& path, mode_t mode) override {
    step("create " + path.filename().string());
    return RealFileOps::create_exclusive(path, mode);
  }
  Status<> write_all_and_sync(int fd, std::span<const std::uint8_t> bytes) override {
    step("write");
    return RealFileOps::write_all_and_sync(fd, bytes);
  }
  Status<> hard_link_no_replace(const fs::path& source, const fs::path& target) override {
    step("link " + target.filename().string());
    return RealFileOps::hard_link_no_replace(source, target);
  }
  Status<> rename_replace(const fs::path& source, const fs::path& target) override {
    step("rename " + target.filename().string());
    return RealFileOps::rename_replace(source, target);
  }
  Status<> sync_directory(const fs::path& dir) override {
    step("flush " + dir.filename().string());
    return RealFileOps::sync_directory(dir);
  }
  Status<> remove_file(const fs::path& path) override {
    step("remove " + path.filename().string());
    return RealFileOps::remove_file(path);
  }

  const std::vector<std::string>& calls() const { return calls_; }

 private:
  void step(std::string call) {
    calls_.push_back(std::move(call));
    if (static_cast<int>(calls_.size()) == stop_at_ || (!stop_on_.empty() && calls_.back() == stop_on_)) {
      throw Crash{};
    }
  }

  int stop_at_;
  std::string stop_on_;
  std::vector<std::string> calls_;
};

// Whether any call wrote or linked a file into the destination's folder.
bool wrote_destination(const std::vector<std::string>& calls) {
  for (const auto& call : calls) {
    if (call.starts_with("create .noteloom-restore-") || call == "link b.md") return true;
  }
  return false;
}

// A key of its own for each round, so that every round writes a snapshot of its own.
std::string round_key(int round) {
  char tail[13];
  std::snprintf(tail, sizeof tail, "%012x", round);
  return std::string("6f1c2a3b-4d5e-4f60-8a7b-") + tail;
}

class FileOperationResumeTest : public FileOperationTest {
 protected:
  // The clean source of SetUp again, its document as seeded, and no destination; then begins.
  void begin_afresh(const char* kind, const std::string& key) {
    write_text(file(kPath), kContent);
    std::error_code ignored;
    fs::remove(file(kDestination), ignored);
    testing_support::raw_exec(vault(), "DELETE FROM document_bundles WHERE path=?", {kDestination});
    cloud_.documents().reset();
    const Json document = cloud_.documents().add(kEmail, {.id = kDocumentId,
                                                          .path = kPath,
                                                          .content = kContent,
                                                          .metadata = source_metadata(),
                                                          .manifest = Json{{"images", Json::array()}},
                                                          .assets_stale = false});
    store(clean_record(document["revision"]));
    cloud_.clear_requests();
    ASSERT_TRUE(begin(kind, kDestination, key).ok());
  }
};

TEST_F(FileOperationResumeTest, ACopyOrMoveResumesFromEachDurableStepOfItsFinish) {
  int round = 0;
  for (const std::string kind : {"copy", "move"}) {
    // A whole run first, to learn how many durable steps the finish takes.
    begin_afresh(kind.c_str(), round_key(++round));
    CrashingOps counting(0);
    ASSERT_TRUE(sync(counting).ok());
    const int steps = static_cast<int>(counting.calls().size());
    ASSERT_GE(steps, kind == "copy" ? 4 : 8);

    for (int stop_at = 1; stop_at <= steps; ++stop_at) {
      SCOPED_TRACE(kind + " cut at " + counting.calls()[stop_at - 1]);
      const std::string key = round_key(++round);
      begin_afresh(kind.c_str(), key);
      CrashingOps crashing(stop_at);
      EXPECT_THROW((void)sync(crashing), Crash);
      const DocumentBundle cut = *stored();
      EXPECT_EQ(cut.status, kind == "copy" ? "copying" : "moving");
      ASSERT_TRUE(cut.lifecycle);
      EXPECT_FALSE(cut.lifecycle->receipt.is_null());
      // The source's bytes are always somewhere: the page or the operation archive.
      if (fs::exists(file(kPath))) {
        EXPECT_EQ(read_text(file(kPath)), kContent);
      } else {
        EXPECT_EQ(read_text(archive(key)), kContent);
      }

      const bool destination_written = fs::exists(file(kDestination));
      CrashingOps resuming(0);
      auto finished = sync(resuming);
      ASSERT_TRUE(finished.ok()) << finished.error().display_text();
      EXPECT_EQ(finished->status, "clean");
      EXPECT_EQ(read_text(file(kDestination)), kContent);
      EXPECT_EQ(operation_requests().size(), 1u) << "a stored receipt is never sent again";
      if (destination_written) {
        EXPECT_FALSE(wrote_destination(resuming.calls())) << "the destination page is written once";
      }
      if (kind == "move") {
        EXPECT_EQ(stored()->status, "moved");
        EXPECT_FALSE(fs::exists(file(kPath))) << "exactly one path holds the moved page";
        EXPECT_EQ(read_text(archive(key)), kContent);
      } else {
        EXPECT_EQ(stored()->status, "clean");
        EXPECT_EQ(read_text(file(kPath)), kContent);
      }
    }
  }
}

TEST_F(FileOperationResumeTest, AResumeRefusesWhatChangedSinceTheCut) {
  struct Case {
    const char* what;
    const char* kind;
    std::string cut_at;
    fs::path changed;  // written with other bytes while the finish was cut short
    std::string error;
  } cases[] = {
      {"the source edited", "copy", "link b.md", kPath,
       "other: A newer local source was kept. The cloud result is retained in the operation receipt."},
      {"the destination page replaced", "move", "flush archive", kDestination,
       "other: The destination changed during recovery; it was not overwritten."},
      {"another operation archive", "move", "link " + archive(round_key(3)).filename().string(),
       archive(round_key(3)), "other: The source archive differs. Both copies were kept."},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    begin_afresh(c.kind, round_key(++round));
    CrashingOps crashing(c.cut_at);
    EXPECT_THROW((void)sync(crashing), Crash);
    const fs::path changed = c.changed.is_absolute() ? c.changed : file(c.changed.string());
    std::error_code ignored;
    fs::remove(changed, ignored);
    write_text(changed, "# other bytes\n");

    auto refused = sync();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().display_text(), c.error);
    EXPECT_EQ(stored()->status, "conflict");
    EXPECT_EQ(read_text(changed), "# other bytes\n") << "nothing is written over it";
    EXPECT_EQ(read_text(file(kPath)), std::string(c.changed == kPath ? "# other bytes\n" : kContent));
  }
}

TEST_F(FileOperationResumeTest, AnotherRecordAtTheDestinationIsNeverReplaced) {
  begin_afresh("move", round_key(1));
  DocumentBundle other = *stored();
  other.path = kDestination;
  other.lifecycle.reset();
  other.status = "clean";
  other.document_id = "9d8c7b6a-5f4e-4d3c-8b2a-112233445566";
  store(other);
  auto refused = sync();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().display_text(),
            "other: Another protected destination or newer draft was kept instead of overwriting it.");
  EXPECT_EQ(*stored(kDestination), other);
  EXPECT_FALSE(fs::exists(file(kDestination)));
  EXPECT_EQ(read_text(file(kPath)), kContent);
}

}  // namespace
}  // namespace noteloom::sync::document_bundles::file_operation_test
