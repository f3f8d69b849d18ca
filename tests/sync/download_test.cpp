// The streamed attachment download against the loopback fake cloud: path checks, declared size
// and hash, and the rule that a failed download leaves no temporary file behind.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include <unistd.h>

#include "fake_cloud/fake_cloud.h"
#include "lib/sha256_hex.h"
#include "support/file_text.h"
#include "sync/api/api_client.h"

namespace noteloom::sync {
namespace {

namespace fs = std::filesystem;
using noteloom::testing::read_text;
using testing::FakeCloud;
using testing::FakeRequest;
using testing::FakeResponse;

// The hash declared for the empty body and also the content_hash expected back, so a stream
// without a single byte must still end in a finished digest.
const std::string kEmptySha = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// An attachment reply with the given declared size and hash headers (absent when nullopt).
FakeResponse stream_reply(std::string body, std::optional<std::string> bytes,
                          std::optional<std::string> sha) {
  FakeResponse reply = FakeResponse::raw(200, std::move(body), "application/octet-stream");
  // Only nullopt leaves a header out. An empty string still sends the header with a blank value,
  // which the declared-size test relies on.
  if (bytes) reply.with_header("x-content-bytes", *bytes);
  if (sha) reply.with_header("x-content-sha256", *sha);
  return reply;
}

class Download : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counter separates fixtures within one process and the process id separates test binaries
    // running at the same time, so no two tests share a folder.
    static std::atomic<int> counter{0};
    root_ = fs::temp_directory_path() /
            ("noteloom-download-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    // Process ids are reused, so a folder left by a run that died before TearDown could carry the
    // same name. Stale files in it would upset files_left().
    fs::remove_all(root_);
    fs::create_directories(root_);
    // Only root_ exists at this point. The folders from vault downwards are left to the download,
    // so a missing root_/vault shows that it stopped before touching the disk.
    destination_ = root_ / "vault" / "_assets" / "files" / "photo.png";
  }
  void TearDown() override { fs::remove_all(root_); }

  // The handler keeps its own copy of the reply, so the argument may go away and each request gets
  // the same answer. Tests call this again to switch replies and rely on the newest one being
  // served.
  void serve(FakeResponse reply) {
    cloud_.on_prefix("GET", "/vault/file-stream/", [reply](const FakeRequest&) { return reply; });
  }
  // Three outcomes are possible: an error, success with nullopt when the cloud answers 404, and
  // success with a landed temporary file.
  SyncResult<std::optional<TemporaryDownload>> download(
      std::string_view vault_path = "_assets/files/photo.png") {
    auto client = ApiClient::create(cloud_.base_url(), "tok",
                                    {std::chrono::seconds(10), std::chrono::milliseconds(800)});
    EXPECT_TRUE(client.ok());
    return client->read_file_temporary(vault_path, destination_);
  }
  // Every file left anywhere under the test's folder.
  std::vector<fs::path> files_left() {
    // Folders are not counted, because a failed download may leave the parent folders it created;
    // only a leftover file breaks the rule.
    std::vector<fs::path> out;
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
      if (entry.is_regular_file()) out.push_back(entry.path());
    }
    return out;
  }
  // Runs a download of the default path. The whole tree must be free of files afterwards, so a
  // test has to remove any file that landed earlier before calling this.
  void expect_failure(const std::string& text) {
    auto result = download();
    ASSERT_FALSE(result.ok()) << "expected: " << text;
    EXPECT_EQ(result.error().display_text(), text);
    // The streamed message is evaluated only when the check fails, so front() is not reached on an
    // empty list.
    EXPECT_TRUE(files_left().empty()) << files_left().front();
  }

  FakeCloud cloud_;
  fs::path root_;
  fs::path destination_;
};

TEST_F(Download, LandsTheBytesInAHiddenFileBesideTheDestination) {
  // Eight signature bytes plus 100000 make 100008. The high byte and the CR LF pair would expose
  // any text conversion on the way to disk.
  const std::string body = "\x89PNG\r\n\x1a\n" + std::string(100000, 'x');
  serve(stream_reply(body, std::to_string(body.size()), sha256_hex(body)));
  auto landed = download();
  ASSERT_TRUE(landed.ok()) << landed.error().display_text();
  ASSERT_TRUE(landed->has_value());
  // The first star unwraps the result, the second the optional inside it.
  const TemporaryDownload& file = **landed;
  EXPECT_EQ(file.path.parent_path(), destination_.parent_path());
  const std::string name = file.path.filename().string();
  EXPECT_EQ(name.rfind(".noteloom-transfer-", 0), 0u) << name;
  EXPECT_EQ(name.substr(name.size() - 8), ".partial");
  EXPECT_EQ(read_text(file.path), body);
  EXPECT_EQ(file.content_hash, sha256_hex(body));
  EXPECT_FALSE(fs::exists(destination_));  // the caller moves it into place

  auto seen = cloud_.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/vault/file-stream/_assets/files/photo.png");
  // The declared size and hash are compared with the received bytes, so the client asks for a body
  // without compression.
  EXPECT_EQ(seen[0].header("accept-encoding"), "identity");
  EXPECT_EQ(seen[0].header("authorization"), "Bearer tok");
  EXPECT_EQ(seen[0].header("x-noteloom-account"), std::nullopt);
}

TEST_F(Download, StreamsChunkedBodiesAndEmptyFiles) {
  const std::string body(300000, 'q');
  FakeResponse chunked = stream_reply(body, std::to_string(body.size()), sha256_hex(body));
  chunked.framing = FakeResponse::Framing::kChunked;
  // 300000 is no multiple of 7001: 42 full chunks carry 294042 bytes and a last one 5958, so chunk
  // edges do not fall on round offsets.
  chunked.chunk_size = 7001;
  serve(chunked);
  auto landed = download();
  ASSERT_TRUE(landed.ok()) << landed.error().display_text();
  EXPECT_EQ(read_text((*landed)->path), body);

  // A declared size of "0" is a real size, not a missing one, and must yield an empty file.
  serve(stream_reply("", "0", kEmptySha));
  auto empty = download();
  ASSERT_TRUE(empty.ok()) << empty.error().display_text();
  EXPECT_EQ((*empty)->content_hash, kEmptySha);
  EXPECT_EQ(fs::file_size((*empty)->path), 0u);
}

TEST_F(Download, RequestPathEncoding) {
  serve(stream_reply("", "0", std::nullopt));
  struct Case {
    const char* path;
    const char* target;
  };
  // A space, a plus and even a tilde are percent-encoded, while slashes stay as separators and a
  // doubled slash is not collapsed.
  const Case cases[] = {
      {"_assets/files/My Doc.pdf", "/vault/file-stream/_assets/files/My%20Doc.pdf"},
      {"_assets/files/Q3 report+final.pdf", "/vault/file-stream/_assets/files/Q3%20report%2Bfinal.pdf"},
      {"_assets/~draft.png", "/vault/file-stream/_assets/%7Edraft.png"},
      {"_assets//x", "/vault/file-stream/_assets//x"},
  };
  for (const auto& c : cases) {
    auto landed = download(c.path);
    ASSERT_TRUE(landed.ok()) << c.path << ": " << landed.error().display_text();
    EXPECT_EQ(cloud_.requests().back().target, c.target);
  }
}

TEST_F(Download, RefusesPathsOutsideTheAttachments) {
  // The prefix must be _assets with its slash at the very start. Two dots are refused anywhere,
  // even inside a name such as a..b.png, and so are a single-dot segment and a backslash.
  for (const char* path : {"_assets", "assets/x.png", "", "_assets/../notes.md", "_assets/files/a..b.png",
                           "_assets\\x.png", "_assets/./x.png", "notes/_assets/x.png"}) {
    auto result = download(path);
    ASSERT_FALSE(result.ok()) << path;
    EXPECT_EQ(result.error().display_text(), std::string("invalid path: ") + path);
  }
  // No reply was set up; the paths must be refused before a request goes out.
  EXPECT_TRUE(cloud_.requests().empty());
}

// A missing attachment is a successful answer without a value, so callers must check has_value()
// before using the file.
TEST_F(Download, NotFoundCreatesNothing) {
  cloud_.on_prefix("GET", "/vault/file-stream/",
                   [](const FakeRequest&) { return FakeResponse::raw(404, R"({"error":"x"})"); });
  auto result = download();
  ASSERT_TRUE(result.ok()) << result.error().display_text();
  EXPECT_FALSE(result->has_value());
  EXPECT_FALSE(fs::exists(root_ / "vault"));
}

TEST_F(Download, ErrorStatusesMapLikeEveryReply) {
  serve(FakeResponse::raw(409, R"({"error":"x","expected_hash":"e"})"));
  expect_failure("conflict on : expected=Some(\"e\") current=None");
  serve(FakeResponse::raw(503, "busy", "text/plain"));
  expect_failure("api error: 503 : unknown error");
  // The JSON breaks off before its message is complete, so the expected text falls back to
  // "unknown error" instead of "Storage failed."
  FakeResponse broken = FakeResponse::raw(500, R"({"error":"Storage failed."})");
  broken.cut_after = 6;  // the error body breaks off: the status still shows
  serve(broken);
  expect_failure("api error: 500 : unknown error");
  EXPECT_FALSE(fs::exists(root_ / "vault"));
}

TEST_F(Download, DeclaredSizeComesFromXContentBytesElseContentLength) {
  const std::string body(42, 'z');
  struct Case {
    std::string header;
    bool header_counts;  // false: ignored, Content-Length (42) decides
  };
  // A leading plus is accepted; signs alone, blanks, hex and non-ASCII text are not. The last
  // value is 2^64, one more than 64 bits can hold. The accented case is split in two literals
  // because the hex escape would otherwise swallow the 2.
  const Case cases[] = {
      {"42", true},
      {"+42", true},
      {"-1", false},
      {"0x10", false},
      {"4 2", false},
      {"4\xC3\xA9"
       "2",
       false},
      {"", false},
      {"+", false},
      {"18446744073709551616", false},
  };
  for (const auto& c : cases) {
    FakeResponse reply = stream_reply(body, c.header, sha256_hex(body));
    serve(reply);
    auto landed = download();
    ASSERT_TRUE(landed.ok()) << "x-content-bytes '" << c.header << "': " << landed.error().display_text();
    // expect_failure() at the end demands a tree without files, so each landed file goes at once.
    fs::remove((*landed)->path);
  }
  // A header that counts wins over Content-Length.
  serve(stream_reply(body, "41", std::nullopt));
  expect_failure("other: The attachment exceeded its declared size.");
}

TEST_F(Download, WithoutAnyDeclaredSizeNothingIsWritten) {
  FakeResponse chunked = stream_reply("abc", std::nullopt, std::nullopt);
  chunked.framing = FakeResponse::Framing::kChunked;
  serve(chunked);
  expect_failure("other: The attachment size is unavailable.");
  FakeResponse bad = stream_reply("abc", "0x3", std::nullopt);
  // A body ended by closing the connection has no Content-Length, so after "0x3" is rejected there
  // is no other size to use.
  bad.framing = FakeResponse::Framing::kClose;
  serve(bad);
  expect_failure("other: The attachment size is unavailable.");
  EXPECT_FALSE(fs::exists(root_ / "vault"));
}

TEST_F(Download, SizeLimitIsCheckedBeforeTouchingTheDisk) {
  // 512 * 1024 * 1024 is 536870912, so this declares one byte too many. The three-byte body shows
  // that the declared figure alone decides.
  serve(stream_reply("abc", "536870913", std::nullopt));
  expect_failure("other: The attachment exceeds the 512 MiB sync limit.");
  EXPECT_FALSE(fs::exists(root_ / "vault"));

  // Exactly the limit is accepted: the download starts, and fails only because the body is short.
  serve(stream_reply("abc", "536870912", std::nullopt));
  expect_failure("other: The attachment failed its integrity check.");
  EXPECT_TRUE(fs::is_directory(destination_.parent_path()));
}

TEST_F(Download, SizeAndHashMismatchesLeaveNoFile) {
  const std::string body = "attachment bytes";
  const std::string size = std::to_string(body.size());
  std::string upper = sha256_hex(body);
  // The cast matters because toupper is undefined for negative char values. The result is the same
  // digest in capitals, which must not match: hashes are compared exactly.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    const char* name;
    FakeResponse reply;
    std::string text;
  };
  // The body has 16 bytes. A 17th is reported as exceeding the declared size, whereas 15 bytes
  // give the same integrity message as a wrong hash.
  const Case cases[] = {
      {"one byte longer", stream_reply(body + "!", size, std::nullopt),
       "other: The attachment exceeded its declared size."},
      {"one byte shorter", stream_reply(body.substr(1), size, std::nullopt),
       "other: The attachment failed its integrity check."},
      {"wrong hash", stream_reply(body, size, sha256_hex("other bytes")),
       "other: The attachment failed its integrity check."},
      {"upper-case hash", stream_reply(body, size, upper),
       "other: The attachment failed its integrity check."},
      {"hash with trailing blank", stream_reply(body, size, sha256_hex(body) + " "),
       "other: The attachment failed its integrity check."},
  };
  for (const auto& c : cases) {
    // The checks sit in a shared helper, so without the trace a failure would not tell which case
    // it came from.
    SCOPED_TRACE(c.name);
    serve(c.reply);
    expect_failure(c.text);
  }
  // Without a declared hash only the size is compared.
  serve(stream_reply(body, size, std::nullopt));
  auto landed = download();
  ASSERT_TRUE(landed.ok()) << landed.error().display_text();
  EXPECT_EQ((*landed)->content_hash, sha256_hex(body));
}

TEST_F(Download, TransportFailuresMidBodyLeaveNoFile) {
  const std::string body(50000, 'b');
  FakeResponse cut = stream_reply(body, std::to_string(body.size()), std::nullopt);
  // The cut must surface as a transport error, not as the integrity failure that a complete but
  // short body gets.
  cut.cut_after = 20000;
  serve(cut);
  const std::string url = cloud_.url("/vault/file-stream/_assets/files/photo.png");
  expect_failure("http error: request or response body error for url (" + url + ")");

  FakeResponse stalled = stream_reply(body, std::to_string(body.size()), std::nullopt);
  // Here the connection goes silent instead of ending, so the client has to give up by itself,
  // with the same error text.
  stalled.stall_after = 20000;
  serve(stalled);
  expect_failure("http error: request or response body error for url (" + url + ")");
}

TEST_F(Download, FolderThatCannotBeCreatedIsAnIoError) {
  // A plain file named vault makes it impossible to create folders below it. The unnamed stream
  // closes at the end of the statement, so the file is in place before the download.
  std::ofstream(root_ / "vault") << "a file where a folder should be";
  serve(stream_reply("abc", "3", std::nullopt));
  auto result = download();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind(), SyncErrorKind::kIo);
  EXPECT_NE(result.error().display_text().find(" (os error "), std::string::npos)
      << result.error().display_text();
}

}  // namespace
}  // namespace noteloom::sync
