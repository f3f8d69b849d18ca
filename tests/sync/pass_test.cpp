// The sync pass over a fake cloud whose change feed is served two events per page.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine_under_test.h"
#include "lib/sha256_hex.h"
#include "sync/document_bundles/write_guard.h"

namespace noteloom::sync::testing_support {
namespace {

using noteloom::testing::FakeFault;
using noteloom::testing::FakePage;
using noteloom::testing::FakeRequest;
using noteloom::testing::FakeResponse;

class Pass : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Two events a page, so a handful of pages exercises the page loop.
    cloud_.on("GET", "/vault/changes", [this](const FakeRequest& request) {
      FakeRequest small = request;
      for (std::string* text : {&small.target, &small.query}) {
        if (auto at = text->find("limit=500"); at != std::string::npos) text->replace(at, 9, "limit=2");
      }
      return cloud_.stateful(small);
    });
  }

  void pages(const std::vector<std::string>& names) {
    for (const auto& name : names)
      cloud_.add_page(kEmail, FakePage{.path = name, .content = "# " + name + "\n"});
  }

  SyncReport pass() {
    auto report = engine_->run_once();
    EXPECT_TRUE(report.ok()) << report.error().display_text();
    return report.ok() ? *report : SyncReport{};
  }

  std::vector<std::string> feed_requests() const {
    std::vector<std::string> since;
    for (const auto& request : cloud_.requests()) {
      if (request.path == "/vault/changes") since.push_back(request.query_param("since").value_or(""));
    }
    return since;
  }

  // The paths of the page writes the pass sent.
  std::vector<std::string> page_writes() const {
    std::vector<std::string> paths;
    for (const auto& request : cloud_.requests()) {
      if (request.method == "POST" && request.path == "/vault/page")
        paths.push_back(Json::parse(request.body).at("path").get<std::string>());
    }
    return paths;
  }

  std::vector<SkippedEvent> skipped() {
    auto events = state_->skipped_events();
    EXPECT_TRUE(events.ok());
    return events.ok() ? *events : std::vector<SkippedEvent>{};
  }
};

TEST_F(Pass, NothingToDoGivesAnEmptyReportAndAcknowledges) {
  EXPECT_EQ(pass(), SyncReport{});
  EXPECT_EQ(cloud_.acked_seq(kDevice), 0);
  EXPECT_EQ(feed_requests(), std::vector<std::string>{"0"});
}

TEST_F(Pass, AppliesEveryPageAndStoresTheCursor) {
  pages({"a.md", "b.md", "c.md"});
  EXPECT_EQ(pass(), (SyncReport{.pulled = 3, .applied_remote = 3, .cursor = 3, .head = 3}));
  EXPECT_EQ(text("c.md"), "# c.md\n");
  EXPECT_EQ(feed_requests(), (std::vector<std::string>{"0", "2"}));
  EXPECT_EQ(cloud_.acked_seq(kDevice), 3);
  EXPECT_EQ(*state_->get_cursor(), 3);
}

TEST_F(Pass, AnAppliedDeleteCountsTwiceAndSkippedEventsStillMoveTheCursor) {
  pages({"a.md"});
  put("a.md", "# a.md\n");  // already in step: the write is skipped
  cloud_.push_change(kEmail, {.op = "delete", .path = "a.md"});
  cloud_.push_change(kEmail, {.op = "rename", .path = "a.md"});
  EXPECT_EQ(pass(),
            (SyncReport{.pulled = 3, .deleted_remote = 1, .applied_remote = 1, .cursor = 3, .head = 3}));
  EXPECT_FALSE(exists("a.md"));
}

TEST_F(Pass, ATransientFailureOnPageTwoEndsThePassAndComesFirstNextTime) {
  pages({"a.md", "b.md", "c.md", "d.md"});
  cloud_.fault("GET", "/vault/page/c.md", FakeFault{.status = 503, .times = 1});
  auto report = pass();
  ASSERT_EQ(report.errors.size(), 1u);
  EXPECT_TRUE(report.errors[0].starts_with("c.md: ")) << report.errors[0];
  EXPECT_EQ(report,
            (SyncReport{.pulled = 4, .applied_remote = 2, .cursor = 2, .head = 4, .errors = report.errors}));
  EXPECT_EQ(cloud_.acked_seq(kDevice), std::nullopt);
  EXPECT_TRUE(skipped().empty());

  cloud_.clear_requests();
  EXPECT_EQ(pass(), (SyncReport{.pulled = 2, .applied_remote = 2, .cursor = 4, .head = 4}));
  EXPECT_EQ(feed_requests(), std::vector<std::string>{"2"});
  EXPECT_EQ(cloud_.acked_seq(kDevice), 4);
}

TEST_F(Pass, APermanentFailureIsRecordedAndPassedOver) {
  pages({"a.md", "b.md", "c.md"});
  cloud_.fault("GET", "/vault/page/b.md", FakeFault{.status = 403});
  auto report = pass();
  ASSERT_EQ(report.errors.size(), 1u);
  EXPECT_TRUE(report.errors[0].starts_with("b.md: ")) << report.errors[0];
  EXPECT_EQ(report,
            (SyncReport{.pulled = 3, .applied_remote = 2, .cursor = 3, .head = 3, .errors = report.errors}));
  EXPECT_EQ(cloud_.acked_seq(kDevice), 3);
  EXPECT_EQ(skipped(), (std::vector<SkippedEvent>{{2, "b.md", "write", report.errors[0].substr(6)}}));
}

// A download whose body disagrees with its headers may come whole next time: the event stays
// first in the feed instead of being skipped for good.
TEST_F(Pass, AFailedIntegrityCheckIsRetriedNotSkipped) {
  const struct {
    std::vector<std::pair<std::string, std::string>> headers;
    std::string error;
  } cases[] = {
      {{{"x-content-sha256", sha256_hex("other bytes")}}, "The attachment failed its integrity check."},
      {{{"x-content-bytes", "20"}}, "The attachment failed its integrity check."},
      {{{"x-content-bytes", "3"}}, "The attachment exceeded its declared size."},
  };
  std::int64_t seq = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error + " " + c.headers.front().second);
    const std::string bytes = "png bytes " + std::to_string(++seq);
    cloud_.add_file(kEmail, "_assets/img.png", bytes);
    cloud_.fault("GET", "/vault/file-stream/_assets/img.png", FakeFault{.headers = c.headers, .times = 1});
    auto report = pass();
    EXPECT_EQ(report.errors, std::vector<std::string>{"_assets/img.png: other: " + c.error});
    EXPECT_EQ(report.cursor, seq - 1);
    EXPECT_TRUE(skipped().empty());

    EXPECT_EQ(pass(), (SyncReport{.pulled = 1, .applied_remote = 1, .cursor = seq, .head = seq}));
    EXPECT_EQ(text("_assets/img.png"), bytes);
  }
}

// After failing in five passes in a row an event no longer holds up the feed, but it is not lost:
// each later pass tries it again first until the page comes in.
TEST_F(Pass, AnEventFailingInFivePassesInARowIsDeferredAndTriedAgain) {
  pages({"a.md", "b.md", "c.md"});
  cloud_.fault("GET", "/vault/page/b.md",
               FakeFault{.status = 500, .times = SyncState::kMaxEventFailures + 1});
  for (int attempt = 1; attempt < SyncState::kMaxEventFailures; ++attempt) {
    auto report = pass();
    EXPECT_EQ(report.cursor, 1) << attempt;
    EXPECT_EQ(report.errors.size(), 1u);
  }
  auto report = pass();
  EXPECT_EQ(report.cursor, 3);
  EXPECT_EQ(report.applied_remote, 1u);  // c.md; a.md came in the first pass
  EXPECT_EQ(cloud_.acked_seq(kDevice), 3);
  EXPECT_TRUE(skipped().empty());
  EXPECT_EQ(*state_->deferred_events(),
            (std::vector<DeferredEvent>{{2, "write", "b.md", sha256_hex("# b.md\n")}}));

  report = pass();  // the fault's last answer: still deferred, and said so
  EXPECT_EQ(report.errors.size(), 1u);
  EXPECT_EQ(state_->deferred_events()->size(), 1u);
  EXPECT_FALSE(exists("b.md"));

  EXPECT_EQ(pass(), (SyncReport{.applied_remote = 1, .cursor = 3, .head = 3}));
  EXPECT_EQ(text("b.md"), "# b.md\n");
  EXPECT_TRUE(state_->deferred_events()->empty());
}

// A deferred write that a newer write of its path has overtaken is dropped without a request: the
// newer bytes are already in the vault.
TEST_F(Pass, ADeferredEventOvertakenByANewerOneIsDropped) {
  pages({"a.md"});
  cloud_.fault("GET", "/vault/page/a.md",
               FakeFault{.status = 503, .times = SyncState::kMaxEventFailures + 1});
  for (int attempt = 0; attempt < SyncState::kMaxEventFailures; ++attempt) (void)pass();
  ASSERT_EQ(state_->deferred_events()->size(), 1u);
  cloud_.add_page(kEmail, FakePage{.path = "a.md", .content = "# newer\n"});

  auto report = pass();  // the retry meets the fault's last answer; the newer write comes in
  EXPECT_EQ(report.errors.size(), 1u);
  EXPECT_EQ(report.applied_remote, 1u);
  EXPECT_EQ(text("a.md"), "# newer\n");

  cloud_.clear_requests();
  EXPECT_EQ(pass(), (SyncReport{.cursor = 2, .head = 2}));
  EXPECT_TRUE(state_->deferred_events()->empty());
  for (const auto& request : cloud_.requests()) EXPECT_NE(request.path, "/vault/page/a.md");
}

TEST_F(Pass, AFailedFeedRequestAbortsAndALostAcknowledgementDoesNot) {
  pages({"a.md"});
  cloud_.fault("POST", "/vault/changes/ack", FakeFault{.status = 500});
  EXPECT_EQ(pass(), (SyncReport{.pulled = 1, .applied_remote = 1, .cursor = 1, .head = 1}));

  cloud_.fault("GET", "/vault/changes", FakeFault{.status = 500});
  auto aborted = engine_->run_once();
  EXPECT_FALSE(aborted.ok());
}

TEST_F(Pass, AnEmptyPageThatSaysItHasMoreEndsThePull) {
  cloud_.on(
      "GET", "/vault/changes",
      FakeResponse::json({{"events", Json::array()}, {"next_cursor", 7}, {"head", 9}, {"has_more", true}}));
  EXPECT_EQ(pass(), (SyncReport{.cursor = 7, .head = 9}));
  EXPECT_EQ(feed_requests(), std::vector<std::string>{"0"});
  EXPECT_EQ(*state_->get_cursor(), 7);
  std::vector<std::string> acks;
  for (const auto& request : cloud_.requests()) {
    if (request.path == "/vault/changes/ack") acks.push_back(request.body);
  }
  EXPECT_EQ(acks, std::vector<std::string>{R"({"seq":7})"});
}

TEST_F(Pass, APathUnderAMoveHeldForReviewIsNeitherPushedNorReported) {
  pages({"notes/a.md"});
  pass();
  // An edit the scan recorded before the folder's move was; the move then needs review, since
  // both of its folders exist.
  put("notes/a.md", "# edited\n");
  put("other.md", "# other\n");
  ASSERT_TRUE(engine_->scan_local_changes().ok());
  auto move = state_->begin_folder_move(user_id_, "notes", "archive");
  ASSERT_TRUE(move.ok()) << move.error().display_text();
  std::filesystem::create_directories(vault_ / "archive");
  cloud_.clear_requests();

  const std::vector<std::string> review = {
      "notes: other: The pending folder move needs review; its source and destination are ambiguous."};
  EXPECT_EQ(pass(), (SyncReport{.pushed = 1, .cursor = 1, .head = 1, .errors = review}));
  // The first pass's own write of other.md is the feed's next entry.
  EXPECT_EQ(pass(), (SyncReport{.cursor = 2, .head = 2, .errors = review}));
  EXPECT_EQ(page_writes(), std::vector<std::string>{"other.md"});
  EXPECT_EQ(cloud_.vault(kEmail)["pages"]["notes/a.md"]["content"], "# notes/a.md\n");
}

TEST_F(Pass, AJournalledPageIsNeitherPushedNorReportedByThePush) {
  cloud_.add_page(kEmail, FakePage{.path = "rich/r.md",
                                   .content = "# r\n",
                                   .document_id = "6f1c2d3e-4a5b-4c6d-8e7f-8091a2b3c4d5"});
  pass();  // the apply enrols the page in the journal
  auto guarded = document_bundles::is_protected(vault_.path(), "rich/r.md");
  ASSERT_TRUE(guarded.ok() && *guarded);
  put("rich/r.md", "# edited by another program\n");
  cloud_.clear_requests();

  const SyncReport report = pass();
  EXPECT_EQ(report.pushed, 0);
  EXPECT_TRUE(report.conflicts.empty());
  EXPECT_TRUE(page_writes().empty());
  // The one line is the journal pass's, which owns the page; the push adds none.
  EXPECT_EQ(report.errors, std::vector<std::string>{"rich/r.md: external local edit"});
  EXPECT_EQ(cloud_.vault(kEmail)["pages"]["rich/r.md"]["content"], "# r\n");
}

TEST_F(Pass, LocalChangesArePushedAfterThePull) {
  pages({"a.md"});
  put("notes/new.md", "# new\n");
  EXPECT_EQ(pass(), (SyncReport{.pulled = 1, .pushed = 1, .applied_remote = 1, .cursor = 1, .head = 1}));
  EXPECT_EQ(cloud_.vault(kEmail)["pages"]["notes/new.md"]["content"], "# new\n");
}

TEST_F(Pass, TwoPassesOnOneFolderRunOneAfterTheOther) {
  pages({"a.md", "b.md", "c.md"});
  auto client = ApiClient::create(cloud_.base_url(), cloud_.issue_device_token(kEmail, "dev-8"));
  ASSERT_TRUE(client.ok());
  Engine other(vault_.path() / ".", state_, std::move(*client),
               keychain::ConnectionMetadata{cloud_.base_url(), user_id_, kEmail, "dev-8", "Laptop"});
  SyncResult<SyncReport> second = SyncReport{};
  std::thread racer;
  {
    auto held = engine_->lock_run();
    racer = std::thread([&] { second = other.run_once(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(feed_requests().empty());  // the other engine waits for this folder's lock
  }
  racer.join();
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->cursor, 3);
  // This engine's pass sees the cursor the other one stored.
  cloud_.clear_requests();
  pass();
  EXPECT_EQ(feed_requests(), std::vector<std::string>{"3"});
}

}  // namespace
}  // namespace noteloom::sync::testing_support
