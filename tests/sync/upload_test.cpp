// The resumable chunked upload against the fake cloud's upload job service: parts, link checks,
// retries, the check that the bytes sent are the bytes hashed, and the receipt. Waits are injected
// and recorded, so nothing here sleeps. Every error text and everything written to stderr is
// searched for the transfer link's query and the device token.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>

#include <unistd.h>

#include "fake_cloud/fake_cloud.h"
#include "lib/sha256_hex.h"
#include "sync/api/api_client.h"
#include "sync/api/url_encoding.h"

namespace noteloom::sync {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeCloud;
using testing::FakeFault;
using testing::FakeRequest;
using testing::FakeResponse;

constexpr std::string_view kPath = "_assets/files/report.pdf";
constexpr std::uint64_t kDay = 20000;

// Bytes that differ from part to part, so a part sent in the wrong place changes the hash.
std::string pattern(std::size_t size, char salt = 0) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 131 + i / 4093 + salt) & 0xFF);
  return out;
}

class Upload : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> counter{0};
    root_ = fs::temp_directory_path() /
            ("noteloom-upload-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::remove_all(root_);
    fs::create_directories(root_);
    cloud_.add_account({.email = "ada@example.test", .password = "pw"});
    token_ = cloud_.issue_device_token("ada@example.test", "dev-1");
    options_.sleep = [this](std::chrono::milliseconds wait) {
      std::lock_guard lock(mutex_);
      waits_.push_back(wait);
    };
    options_.day_number = [] { return kDay; };
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path write_file(const std::string& bytes) {
    const fs::path file = root_ / "report.pdf";
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }

  // Scripts the upload service (the members of POST /__fake/uploads).
  void script(const Json& members) {
    FakeRequest request;
    request.method = "POST";
    request.target = request.path = "/__fake/uploads";
    request.body = members.dump();
    ASSERT_EQ(cloud_.stateful(request).status, 200);
  }
  Json jobs() {
    FakeRequest request;
    request.method = "GET";
    request.target = request.path = "/__fake/uploads";
    return Json::parse(cloud_.stateful(request).body);
  }

  // The upload of `file`, with stderr captured and searched for secrets.
  SyncResult<WriteResponse> upload(const fs::path& file,
                                   std::optional<std::string> base_hash = std::nullopt) {
    auto client = ApiClient::create(cloud_.base_url(), token_, {5s, 5s, 30s});
    EXPECT_TRUE(client.ok());
    ::testing::internal::CaptureStderr();
    auto result = client->write_file_stream(kPath, file, base_hash, options_);
    const std::string err = ::testing::internal::GetCapturedStderr();
    expect_no_secret(err);
    if (!result) expect_no_secret(result.error().display_text());
    return result;
  }

  // The token and every ticket the service handed out stay out of `text`.
  void expect_no_secret(const std::string& text) {
    EXPECT_EQ(text.find(token_), std::string::npos) << text;
    EXPECT_EQ(text.find("ticket"), std::string::npos) << text;
    for (const auto& request : cloud_.requests()) {
      if (auto ticket = request.query_param("ticket")) {
        EXPECT_EQ(text.find(*ticket), std::string::npos) << text;
      }
    }
  }

  std::vector<FakeRequest> requests(std::string_view method, std::string_view path_prefix) {
    std::vector<FakeRequest> out;
    for (auto& request : cloud_.requests()) {
      if (request.method == method && request.path.starts_with(path_prefix)) out.push_back(request);
    }
    return out;
  }
  std::size_t parts_sent() { return requests("PUT", "/file-transfer/").size(); }
  std::size_t finish_calls() {
    std::size_t count = 0;
    for (const auto& request : requests("POST", "/vault/files/")) count += request.path.ends_with("/finish");
    return count;
  }
  std::vector<std::chrono::milliseconds> waits() {
    std::lock_guard lock(mutex_);
    return waits_;
  }

  FakeCloud cloud_;
  std::string token_;
  fs::path root_;
  UploadOptions options_;
  std::mutex mutex_;
  std::vector<std::chrono::milliseconds> waits_;
};

TEST(UploadId, MatchesTheWorkedExample) {
  const std::string hash = sha256_hex("abc");
  ASSERT_EQ(hash, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_hex("_assets/a.png|" + hash + "||20000"),
            "36599ef325bf0da9edc96f8fd111cf27d183e78cac1b3c8c3e4999a2e8c8db28");
  EXPECT_EQ(upload_id("_assets/a.png", hash, "", 20000), "36599ef3-25bf-4da9-9dc9-6f8fd111cf27");
  // The version and variant digits are fixed; the day and the base hash change the id.
  const std::string other = upload_id("_assets/a.png", hash, "base", 20001);
  EXPECT_EQ(other[14], '4');
  EXPECT_EQ(other[19], '9');
  EXPECT_NE(other, upload_id("_assets/a.png", hash, "", 20001));
}

TEST(AppendQuery, AddsMembersToWhateverQueryAndFragmentTheLinkHas) {
  const struct {
    const char* link;
    const char* expected;
  } cases[] = {
      {"https://h/file-transfer/1", "https://h/file-transfer/1?part=1&note=a+b%2Bc%26d"},
      {"https://h/file-transfer/1?sig=x", "https://h/file-transfer/1?sig=x&part=1&note=a+b%2Bc%26d"},
      {"https://h/file-transfer/1?", "https://h/file-transfer/1?part=1&note=a+b%2Bc%26d"},
      {"https://h/file-transfer/1?sig=x&", "https://h/file-transfer/1?sig=x&part=1&note=a+b%2Bc%26d"},
      {"https://h/file-transfer/1?sig=x#top", "https://h/file-transfer/1?sig=x&part=1&note=a+b%2Bc%26d#top"},
      {"https://h/file-transfer/1#a?b", "https://h/file-transfer/1?part=1&note=a+b%2Bc%26d#a?b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(append_query(c.link, {{"part", "1"}, {"note", "a b+c&d"}}), c.expected) << c.link;
  }
}

TEST_F(Upload, SendsAFileOneByteOverAPartAsTwoPartsWithoutTheToken) {
  const std::string bytes = pattern(kUploadPartBytes + 1);
  const auto result = upload(write_file(bytes), "base-hash");
  ASSERT_TRUE(result.ok()) << result.error().display_text();
  EXPECT_TRUE(result->success);
  EXPECT_EQ(result->path, kPath);
  EXPECT_EQ(result->content_hash, sha256_hex(bytes));
  EXPECT_GT(result->seq, 0);

  const auto created = requests("POST", "/vault/files");
  ASSERT_FALSE(created.empty());
  EXPECT_EQ(created.front().body, Json({{"baseHash", "base-hash"},
                                        {"bytes", bytes.size()},
                                        {"id", upload_id(kPath, sha256_hex(bytes), "base-hash", kDay)},
                                        {"name", "report.pdf"},
                                        {"path", kPath},
                                        {"sha256", sha256_hex(bytes)}})
                                      .dump());
  const auto parts = requests("PUT", "/file-transfer/");
  ASSERT_EQ(parts.size(), 2u);
  const std::string sizes[] = {std::to_string(kUploadPartBytes), "1"};
  const std::string hashes[] = {sha256_hex(std::string_view(bytes).substr(0, kUploadPartBytes)),
                                sha256_hex(std::string_view(bytes).substr(kUploadPartBytes))};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    EXPECT_EQ(parts[i].query_param("part"), std::to_string(i + 1));
    EXPECT_EQ(parts[i].query_param("bytes"), sizes[i]);
    EXPECT_EQ(parts[i].query_param("sha256"), hashes[i]);
    EXPECT_FALSE(parts[i].header("authorization")) << "the transfer service gets no token";
    EXPECT_FALSE(parts[i].header("user-agent"));
    EXPECT_FALSE(parts[i].header("expect"));
  }
  EXPECT_EQ(finish_calls(), 1u);
}

TEST_F(Upload, SendsTheLargestFileAsSixtyFourParts) {
  const fs::path file = root_ / "sparse.bin";
  { std::ofstream(file, std::ios::binary); }
  fs::resize_file(file, kMaxUploadBytes);  // sparse: nothing is written to the disk
  const auto result = upload(file);
  ASSERT_TRUE(result.ok()) << result.error().display_text();
  const auto parts = requests("PUT", "/file-transfer/");
  ASSERT_EQ(parts.size(), 64u);
  for (const auto& part : parts) EXPECT_EQ(part.query_param("bytes"), std::to_string(kUploadPartBytes));
  EXPECT_EQ(jobs()[0]["bytes_received"], kMaxUploadBytes);
}

TEST_F(Upload, RefusesAnEmptyOrOversizedFileBeforeAnyRequest) {
  for (const std::uint64_t size : {std::uint64_t{0}, kMaxUploadBytes + 1}) {
    const fs::path file = write_file("");
    fs::resize_file(file, size);
    const auto result = upload(file);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().display_text(), "other: Choose a file between 1 byte and 512 MiB.");
  }
  EXPECT_TRUE(cloud_.requests().empty());
}

TEST_F(Upload, AJobAlreadyReadySendsNoPartAndNoFinish) {
  const fs::path file = write_file(pattern(1000));
  const auto first = upload(file);
  ASSERT_TRUE(first.ok()) << first.error().display_text();
  cloud_.clear_requests();

  const auto again = upload(file);
  ASSERT_TRUE(again.ok()) << again.error().display_text();
  EXPECT_EQ(again->seq, first->seq);
  EXPECT_EQ(parts_sent(), 0u);
  EXPECT_EQ(finish_calls(), 0u);
}

TEST_F(Upload, RefusesALinkOutsideTheTransferServiceWithoutSendingAPart) {
  for (const char* link : {"none", "other-host", "other-port", "other-path"}) {
    cloud_.reset();
    cloud_.add_account({.email = "ada@example.test", .password = "pw"});
    token_ = cloud_.issue_device_token("ada@example.test", "dev-1");
    script({{"link", link}});
    const auto result = upload(write_file(pattern(100)));
    ASSERT_FALSE(result.ok()) << link;
    EXPECT_EQ(result.error().display_text(), "other: Invalid file upload link") << link;
    EXPECT_EQ(parts_sent(), 0u) << link;
    EXPECT_EQ(finish_calls(), 0u) << link;
  }
}

TEST_F(Upload, KeepsALinkFragmentAfterTheAddedQuery) {
  script({{"link", "fragment"}});
  const auto result = upload(write_file(pattern(100)));
  ASSERT_TRUE(result.ok()) << result.error().display_text();
  EXPECT_EQ(parts_sent(), 1u);
}

TEST_F(Upload, RefreshesTheLinkAfterA401AndGivesUpAfterThree) {
  const struct {
    int unauthorized;
    std::size_t refreshes;
    std::optional<std::string> error;
  } cases[] = {
      {1, 1, std::nullopt},
      {3, 2, "api error: 401 TICKET_EXPIRED: The upload link expired."},
  };
  for (const auto& c : cases) {
    cloud_.clear_requests();
    waits_.clear();
    script({{"unauthorized_parts", c.unauthorized}});
    const auto result = upload(write_file(pattern(100, static_cast<char>(c.unauthorized))));
    std::size_t refreshes = 0;
    for (const auto& request : requests("POST", "/vault/files/"))
      refreshes += request.path.ends_with("/ticket");
    EXPECT_EQ(refreshes, c.refreshes);
    EXPECT_EQ(waits(), std::vector<std::chrono::milliseconds>(c.refreshes, 500ms));
    if (c.error) {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().display_text(), *c.error);
      EXPECT_EQ(parts_sent(), 3u);
    } else {
      ASSERT_TRUE(result.ok()) << result.error().display_text();
      EXPECT_EQ(parts_sent(), 2u);
    }
  }
}

TEST_F(Upload, RetriesADroppedConnectionTwice) {
  const struct {
    int dropped;
    bool stored;
  } cases[] = {{2, true}, {3, false}};
  for (const auto& c : cases) {
    cloud_.reset();
    cloud_.add_account({.email = "ada@example.test", .password = "pw"});
    token_ = cloud_.issue_device_token("ada@example.test", "dev-1");
    waits_.clear();
    cloud_.fault("PUT", "/file-transfer/", FakeFault{.close_without_reply = true, .times = c.dropped}, true);
    const auto result = upload(write_file(pattern(5000)));
    EXPECT_EQ(parts_sent(), 3u);
    if (c.stored) {
      ASSERT_TRUE(result.ok()) << result.error().display_text();
      EXPECT_EQ(waits(), std::vector<std::chrono::milliseconds>(2, 500ms));
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().kind(), SyncErrorKind::kHttp) << result.error().display_text();
      EXPECT_EQ(finish_calls(), 0u);
    }
  }
}

TEST_F(Upload, AConflictOnAPartEndsTheUploadAtOnce) {
  cloud_.fault("PUT", "/file-transfer/", FakeFault{.status = 409, .times = 1}, true);
  const auto result = upload(write_file(pattern(100)));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind(), SyncErrorKind::kConflict);
  EXPECT_EQ(parts_sent(), 1u);
  EXPECT_TRUE(waits().empty());
}

TEST_F(Upload, ARedirectedPartIsAnErrorAndGoesNowhereElse) {
  script({{"link", "redirect"}});
  const auto result = upload(write_file(pattern(100)));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind(), SyncErrorKind::kApi);
  EXPECT_EQ(result.error().status(), 307);
  EXPECT_EQ(parts_sent(), 1u);
  for (const auto& request : cloud_.requests()) EXPECT_FALSE(request.path.starts_with("/elsewhere/"));
}

TEST_F(Upload, AFileChangedWhileItIsSentIsNotFinished) {
  const struct {
    const char* name;
    bool truncate;
    const char* expected;  // the display text, or empty for an Io error
  } cases[] = {
      {"rewritten in place", false,
       "other: The local file changed during upload. Sync will retry its latest version."},
      {"truncated", true, ""},
  };
  for (const auto& c : cases) {
    cloud_.clear_requests();
    const fs::path file = write_file(pattern(kUploadPartBytes + 100));
    std::atomic<bool> changed{false};
    cloud_.on_prefix("PUT", "/file-transfer/", [&](const FakeRequest& request) {
      if (!changed.exchange(true)) {
        if (c.truncate) {
          fs::resize_file(file, 10);
        } else {
          std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
          out.seekp(static_cast<std::streamoff>(kUploadPartBytes) + 5);
          out << "changed";
        }
      }
      return cloud_.stateful(request);
    });
    const auto result = upload(file);
    ASSERT_FALSE(result.ok()) << c.name;
    if (c.truncate) {
      EXPECT_EQ(result.error().kind(), SyncErrorKind::kIo) << result.error().display_text();
    } else {
      EXPECT_EQ(result.error().display_text(), c.expected);
    }
    EXPECT_EQ(finish_calls(), 0u) << c.name;
  }
}

TEST_F(Upload, GivesUpVerifyingAfter150StatusChecks) {
  script({{"verifying_checks", 1000}});
  const auto result = upload(write_file(pattern(100)));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().display_text(),
            "other: The file is still being verified. Sync will check it again.");
  EXPECT_EQ(requests("GET", "/vault/files/").size(), 150u);
  EXPECT_EQ(waits(), std::vector<std::chrono::milliseconds>(150, 2000ms));
}

TEST_F(Upload, ABoundedVerificationResumesFromTheJobIdWithStatusChecksOnly) {
  script({{"verifying_checks", 4}});
  const std::string bytes = pattern(100);
  options_.max_status_checks = 2;
  const auto bounded = upload(write_file(bytes));
  ASSERT_FALSE(bounded.ok());
  EXPECT_EQ(bounded.error().display_text(),
            "other: The file is still being verified. Sync will check it again.");
  cloud_.clear_requests();

  auto client = ApiClient::create(cloud_.base_url(), token_);
  ASSERT_TRUE(client.ok());
  const UploadJob job{upload_id(kPath, sha256_hex(bytes), "", kDay), std::string(kPath), sha256_hex(bytes)};
  options_.max_status_checks = 150;
  const auto resumed = client->resume_upload(job, options_);
  ASSERT_TRUE(resumed.ok()) << resumed.error().display_text();
  EXPECT_EQ(resumed->content_hash, sha256_hex(bytes));
  EXPECT_EQ(cloud_.requests().size(), requests("GET", "/vault/files/" + job.id).size());
}

TEST_F(Upload, ChecksTheReceiptAndTheSettledJob) {
  const std::string bytes = pattern(100);
  const struct {
    Json script;
    const char* expected;
  } cases[] = {
      {{{"receipt", {{"sha256", "upper"}}}}, "other: The saved file receipt did not match."},
      {{{"receipt", {{"path", "_assets/files/other.pdf"}}}}, "other: The saved file receipt did not match."},
      {{{"receipt", {{"seq", 7.0}}}}, "other: The saved file receipt is incomplete."},
      {{{"receipt", {{"seq", "7"}}}}, "other: The saved file receipt is incomplete."},
      {{{"receipt", {{"seq", 9223372036854775808ull}}}}, "other: The saved file receipt is incomplete."},
      {{{"outcome", "failed"}, {"error", 42}}, "other: The upload failed."},
      {{{"outcome", "cancelled"}, {"error", "Cancelled by the service."}},
       "other: Cancelled by the service."},
  };
  for (const auto& c : cases) {
    cloud_.reset();
    cloud_.add_account({.email = "ada@example.test", .password = "pw"});
    token_ = cloud_.issue_device_token("ada@example.test", "dev-1");
    Json members = c.script;
    if (members.contains("receipt") && members["receipt"].contains("sha256")) {
      std::string upper = sha256_hex(bytes);
      for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      members["receipt"]["sha256"] = upper;
    }
    script(members);
    const auto result = upload(write_file(bytes));
    ASSERT_FALSE(result.ok()) << c.script.dump();
    EXPECT_EQ(result.error().display_text(), c.expected) << c.script.dump();
  }
}

// The HTTP layer under the upload: texts without the query, and a switch for redirects.
TEST(HttpClientTexts, CutTheUrlBeforeItsQueryAndFollowNoRedirectWhenAsked) {
  FakeCloud cloud;
  cloud.on("PUT", "/gone", FakeResponse{.close_without_reply = true});
  cloud.on("PUT", "/moved", FakeResponse::redirect(307, "/elsewhere"));
  auto http = HttpClient::create({});
  ASSERT_TRUE(http.ok());

  HttpRequest request;
  request.method = "PUT";
  request.url = cloud.url("/gone?sig=secret#frag");
  request.borrowed_body = std::string_view("bytes");
  const auto failed = (*http)->send(request);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().display_text(),
            "http error: error sending request for url (" + cloud.url("/gone") + ")");

  request.url = cloud.url("/moved?sig=secret");
  request.follow_redirects = false;
  const auto moved = (*http)->send(request);
  ASSERT_TRUE(moved.ok()) << moved.error().display_text();
  EXPECT_EQ(moved->status, 307);
  for (const auto& seen : cloud.requests()) EXPECT_NE(seen.path, "/elsewhere");
  EXPECT_EQ(cloud.requests().back().body, "bytes");
}

}  // namespace
}  // namespace noteloom::sync
