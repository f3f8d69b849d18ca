// Push of one record against the fake cloud, on a temporary vault with a real sync state: page
// writes, deletions, uploads, the records they leave, the refusals that come back, and upload
// verification spread over several pushes. Waits of the upload are injected and counted.
#include <fstream>

#include "push_fixture.h"
#include "sync/engine/push_page_text.h"

namespace noteloom::sync {
namespace {

// The whole line failure_line() gives while the service has not finished checking the upload; the
// tests below expect it from every push that runs out of checks.
constexpr const char* kStillVerifying =
    "_assets/report.pdf: other: The file is still being verified. Sync will check it again.";

// local() writes the file and returns a record without storing it, so whatever stored() finds
// afterwards was written by the push.
TEST_F(Push, PageWritesSendTheTextWithTheBaseHashAndStoreTheReply) {
  cloud_.add_page(kEmail, {.path = "notes/old.md", .content = "old"});
  struct Case {
    std::string path;
    std::string remote_hash;
  } cases[] = {
      {"notes/new.md", ""},  // new to the cloud: an empty base hash, still sent as text
      {"notes/old.md", sha256_hex("old")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Drops the recorded requests but not the cloud's pages, so old.md keeps the content its base
    // hash refers to.
    cloud_.clear_requests();
    const FileRecord record = local(c.path, "# mine\n", c.remote_hash);
    ASSERT_EQ(failure_line(record), "");
    auto writes = requests("POST", "/vault/page");
    ASSERT_EQ(writes.size(), 1u);
    const Json body = Json::parse(writes[0].body);
    EXPECT_EQ(body["path"], c.path);
    EXPECT_EQ(body["content"], "# mine\n");
    EXPECT_EQ(body["message"], "Linux sync");
    EXPECT_EQ(body["base_hash"], c.remote_hash);

    const Json page = cloud_.vault(kEmail)["pages"][c.path];
    auto after = stored(c.path);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->local_hash, sha256_hex("# mine\n"));
    // Compared with the hash the cloud holds for the page, which the record must agree with for
    // the next push to be accepted.
    EXPECT_EQ(after->remote_hash, page["content_hash"]);
    EXPECT_GT(after->last_synced_seq, 0);
    EXPECT_EQ(after->mtime, 0) << "a file written moments ago keeps no time: the next scan hashes it again";
  }
}

// An empty local hash marks a record as a deletion. In the path a space becomes %20, # becomes %23
// and ? becomes %3F, while slashes stay; a bare # or ? would cut the path short and name another
// page.
TEST_F(Push, DeletionsUseTheEncodedPathAndDropTheRecord) {
  cloud_.add_page(kEmail, {.path = "notes/a #1?.md", .content = "a"});
  cloud_.add_file(kEmail, "_assets/c d.png", "png");
  struct Case {
    FileRecord record;
    std::string target;
  } cases[] = {
      {{"notes/a #1?.md", "", sha256_hex("a"), 4, 0},
       "/vault/page/notes/a%20%231%3F.md?base_hash=" + sha256_hex("a")},
      {{"_assets/c d.png", "", sha256_hex("png"), 5, 0},
       "/vault/file/_assets/c%20d.png?base_hash=" + sha256_hex("png")},
      // Never pushed: no base hash; the cloud has no such page (404), which counts as deleted.
      {{"notes/never.md", "", "", 0, 0}, "/vault/page/notes/never.md"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record.path);
    // Stores the record first, so that its absence after the push shows it was dropped.
    ASSERT_TRUE(state_->upsert(c.record).ok());
    cloud_.clear_requests();
    ASSERT_EQ(failure_line(c.record), "");
    auto deletes = requests("DELETE", "/vault/");
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(deletes[0].target, c.target);
    EXPECT_EQ(stored(c.record.path), std::nullopt);
  }
  EXPECT_TRUE(cloud_.vault(kEmail)["pages"].empty());
  EXPECT_TRUE(cloud_.vault(kEmail)["files"].empty());
}

// A pending move holds back paths under its source and its destination alike: notes/a.md would be
// a write and archive/b.md a deletion. Both pushes report success, send nothing and leave no
// record behind.
TEST_F(Push, APathUnderAPendingFolderMoveIsNotSent) {
  auto move = state_->begin_folder_move("user-1", "notes", "archive");
  ASSERT_TRUE(move.ok());
  const FileRecord record = local("notes/a.md", "a");
  ASSERT_EQ(failure_line(record), "");
  ASSERT_EQ(failure_line(FileRecord{"archive/b.md", "", "h", 0, 0}), "");
  EXPECT_TRUE(cloud_.requests().empty());
  EXPECT_EQ(stored("notes/a.md"), std::nullopt);
}

TEST_F(Push, RefusalsComeBackAsTheirErrors) {
  cloud_.add_page(kEmail, {.path = "notes/taken.md", .content = "cloud"});
  cloud_.on("POST", "/vault/page", [this](const FakeRequest& request) {
    if (Json::parse(request.body)["path"] == "notes/busy.md")
      return FakeResponse::json({{"error", "Try again later."}, {"code", "BUSY"}}, 503);
    return cloud_.stateful(request);
  });
  write_text(vault_.path() / "bad.md", "bad \xff byte");
  struct Case {
    FileRecord record;
    std::string line;
  } cases[] = {
      {local("notes/taken.md", "mine", sha256_hex("older")),
       "notes/taken.md: conflict on notes/taken.md: expected=Some(\"" + sha256_hex("older") +
           "\") current=Some(\"" + sha256_hex("cloud") + "\")"},
      {local("notes/busy.md", "x"), "notes/busy.md: api error: 503 BUSY: Try again later."},
      {FileRecord{"bad.md", "h", "", 0, 0}, "bad.md: io error: The page is not valid UTF-8 text."},
      {FileRecord{"gone.md", "h", "", 0, 0}, "gone.md: io error: No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record.path);
    EXPECT_EQ(failure_line(c.record), c.line);
  }
  // Pushed once more because failure_line() returns text only and the error's path has to be read
  // from the error itself. The first refusal changed nothing, so the same conflict comes back.
  auto conflict = engine_->push_one(cases[0].record);
  ASSERT_FALSE(conflict.ok());
  EXPECT_EQ(conflict.error().path(), "notes/taken.md");
}

// A link is refused both as the page itself and as a folder on the way to it, with a different
// error for each, so text outside the vault never reaches the cloud.
TEST_F(Push, PagesAreReadWithoutFollowingLinksAndWithinTheSizeLimit) {
  const TempDir outside("push-outside");
  write_text(outside.path() / "secret.md", "secret");
  fs::create_symlink(outside.path() / "secret.md", vault_.path() / "link.md");
  fs::create_symlink(outside.path(), vault_.path() / "linked");
  {
    // One byte above the limit. The stream closes at the end of its block, so the full size is on
    // disk before the push reads it.
    std::ofstream big(vault_.path() / "big.md", std::ios::binary);
    big << std::string(kMaxPushPageBytes + 1, 'a');
  }
  {
    std::ofstream edge(vault_.path() / "edge.md", std::ios::binary);
    edge << std::string(kMaxPushPageBytes, 'a');
  }
  EXPECT_EQ(failure_line({"link.md", "h", "", 0, 0}),
            "link.md: io error: The file is a symbolic link, which sync never follows.");
  EXPECT_EQ(failure_line({"linked/secret.md", "h", "", 0, 0}),
            "linked/secret.md: invalid path: linked/secret.md");
  EXPECT_EQ(failure_line({"big.md", "h", "", 0, 0}),
            "big.md: io error: The page is larger than 16 MiB, the largest page sync sends to the cloud.");
  EXPECT_TRUE(cloud_.requests().empty());
  // The page of exactly the limit goes straight to the reader, which shows that the limit is
  // inclusive without sending a request that large.
  auto edge = read_push_page_text(platform::real_file_ops(), vault_.path(), "edge.md");
  ASSERT_TRUE(edge.ok()) << edge.error().display_text();
  EXPECT_EQ(edge->size(), kMaxPushPageBytes);
}

TEST_F(Push, AnAttachmentIsUploadedWithTheRemoteHashAsBase) {
  const FileRecord record = local("_assets/report.pdf", "pdf bytes");
  ASSERT_EQ(failure_line(record), "");
  ASSERT_EQ(jobs_created(), 1u);
  // The record has no remote hash, so the base is sent as an empty string instead of being left
  // out.
  EXPECT_EQ(Json::parse(requests("POST", "/vault/files")[0].body)["baseHash"], "");
  auto after = stored("_assets/report.pdf");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->local_hash, sha256_hex("pdf bytes"));
  EXPECT_EQ(after->remote_hash, sha256_hex("pdf bytes"));
  EXPECT_GT(after->last_synced_seq, 0);
}

TEST_F(Push, AnUploadStillVerifyingIsKeptAndCheckedAgainWithoutSendingParts) {
  // The service reports the job as unfinished for 1000 checks, far more than this test makes, so
  // no push here can settle it.
  script_uploads({{"verifying_checks", 1000}});
  const FileRecord record = local("_assets/report.pdf", "pdf bytes");
  EXPECT_EQ(failure_line(record), kStillVerifying);
  // One push waits and checks five times before giving up for now; the injected sleep only counts,
  // so no time passes.
  EXPECT_EQ(take_waits(), 5);
  // The job id is computed from the path, content hash, base hash and day. The fixture fixes the
  // day, so the test can work out the same id.
  const std::string job = upload_id(record.path, record.local_hash, "", kDay);
  EXPECT_EQ(*state_->pending_upload(record.path),
            (PendingUpload{record.path, job, record.local_hash, "", 5}));
  // No record yet: the file counts as synced only once the service has verified it.
  EXPECT_EQ(stored(record.path), std::nullopt);

  cloud_.clear_requests();
  EXPECT_EQ(failure_line(record), kStillVerifying);
  EXPECT_EQ(take_waits(), 5);
  // The content was already sent, so the second push neither creates a job nor sends parts; it
  // only asks after the kept job, and its five checks bring the stored total to 10.
  EXPECT_TRUE(requests("PUT", "/file-transfer/").empty());
  EXPECT_EQ(jobs_created(), 0u);
  for (const auto& request : cloud_.requests()) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/vault/files/" + job);
  }
  EXPECT_EQ((*state_->pending_upload(record.path))->checks_used, 10);

  // A changed file is a new upload, and its own job is kept.
  cloud_.clear_requests();
  const FileRecord changed = local("_assets/report.pdf", "new pdf bytes");
  EXPECT_EQ(failure_line(changed), kStillVerifying);
  EXPECT_EQ(jobs_created(), 1u);
  EXPECT_EQ(requests("PUT", "/file-transfer/").size(), 1u);
  // The new content hash does not match the kept job, so the entry for this path is replaced and
  // its count starts again at 5 instead of going on from 10.
  EXPECT_EQ(*state_->pending_upload(record.path),
            (PendingUpload{record.path, upload_id(record.path, changed.local_hash, "", kDay),
                           changed.local_hash, "", 5}));
}

TEST_F(Push, AJobThatSettlesOnALaterPushIsRecordedAndForgotten) {
  // Eight checks outlast the first push, which makes five, and end within the five of the second.
  script_uploads({{"verifying_checks", 8}});
  const FileRecord record = local("_assets/report.pdf", "pdf bytes");
  EXPECT_EQ(failure_line(record), kStillVerifying);
  ASSERT_EQ(failure_line(record), "");
  // The entry must go once the record is written, or a later push would ask after a finished job.
  EXPECT_EQ(*state_->pending_upload(record.path), std::nullopt);
  auto after = stored(record.path);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->remote_hash, record.local_hash);
  EXPECT_GT(after->last_synced_seq, 0);
}

TEST_F(Push, AfterOneHundredFiftyChecksTheFileIsUploadedAfresh) {
  script_uploads({{"verifying_checks", 100000}});
  const FileRecord record = local("_assets/report.pdf", "pdf bytes");
  // 30 pushes of 5 checks each use up the 150 checks a job is given, all on the one job created by
  // the first push.
  for (int push = 0; push < 30; ++push) EXPECT_EQ(failure_line(record), kStillVerifying);
  EXPECT_EQ(take_waits(), 150);
  EXPECT_EQ((*state_->pending_upload(record.path))->checks_used, 150);
  EXPECT_EQ(jobs_created(), 1u);

  // Push 31 finds the checks used up, so it creates a job and sends the content again; its own
  // five checks then start a new count.
  EXPECT_EQ(failure_line(record), kStillVerifying);
  EXPECT_EQ(jobs_created(), 2u);
  EXPECT_EQ(requests("PUT", "/file-transfer/").size(), 2u);
  EXPECT_EQ((*state_->pending_upload(record.path))->checks_used, 5);
}

TEST_F(Push, AJobTheServiceForgotIsUploadedAfresh) {
  script_uploads({{"verifying_checks", 1000}});
  const FileRecord record = local("_assets/report.pdf", "pdf bytes");
  // The saved hashes match the file and only 20 checks are used, so the push asks after this job
  // first and turns to a fresh upload only when the service does not know it.
  ASSERT_TRUE(state_->save_pending_upload({record.path, "no-such-job", record.local_hash, "", 20}).ok());
  EXPECT_EQ(failure_line(record), kStillVerifying);
  EXPECT_EQ(jobs_created(), 1u);
  EXPECT_EQ((*state_->pending_upload(record.path))->upload_id,
            upload_id(record.path, record.local_hash, "", kDay));
}

TEST_F(Push, ADeletionForgetsAPendingUpload) {
  ASSERT_TRUE(state_->save_pending_upload({"_assets/a.pdf", "job", "h", "", 5}).ok());
  // The cloud has no such file either, which counts as deleted, so the push succeeds. Left in
  // place, the pending entry would refer to a file that is no longer wanted.
  ASSERT_EQ(failure_line({"_assets/a.pdf", "", "", 0, 0}), "");
  EXPECT_EQ(*state_->pending_upload("_assets/a.pdf"), std::nullopt);
}

}  // namespace
}  // namespace noteloom::sync
