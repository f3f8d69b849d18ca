// The commands documents_request and document_asset through the dispatcher, over a linked vault's
// session and the fake cloud: what each refuses before anything is sent, what goes out, and how
// answers, images and failures come back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fake_cloud/document_service.h"
#include "fake_cloud/fake_cloud.h"
#include "lib/base64.h"
#include "support/dispatch.h"
#include "support/fake_app.h"
#include "support/temp_dir.h"
#include "sync/credentials/credential_store.h"
#include "sync/session/session_slot.h"

namespace noteloom::sync::document_bundles {
namespace {

namespace fs = std::filesystem;
using testing::FakeCloud;
using testing::FakeRequest;
using testing::FakeResponse;

const std::string kDocument = "0123abcd-89ab-4def-8123-456789abcdef";
const std::string kRevision = "9f8e7d6c5b4a39281706f5e4d3c2b1a0";
const std::string kSaveRefused = "other: Native document saves must use the durable bundle journal.";
const std::string kFileOperationRefused =
    "other: Native document file operations must use the durable bundle journal.";
const std::string kAccountChanged =
    "authentication failed: The signed-in account changed. Reopen Page actions.";
const std::string kSessionChanged = "authentication failed: The active account or linked vault changed.";
const std::string kInvalidRequest = "authentication failed: invalid document request";
const std::string kInvalidAsset = "authentication failed: invalid document asset";
const std::string kNotAnImage = "other: This rich asset is not an approved image.";
const std::string kTooLarge = "other: The image exceeds the private asset limit.";
const std::string kIntegrity = "other: The private document image failed its integrity check.";

std::string upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

class DocumentsProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("NOTELOOM_DATA_DIR", (data_ / "noteloom").c_str(), 1);
    ::setenv("HOME", data_.path().c_str(), 1);
    fs::create_directories(vault_);
    take_session_and_stop();
  }

  void TearDown() override { take_session_and_stop(); }

  void sign_in(const std::string& user_id = "user-1", const std::string& base_url = "",
               const std::string& token = "tok-1") {
    ASSERT_TRUE(keychain::store_connection(token, {base_url.empty() ? cloud_.base_url() : base_url, user_id,
                                                   "ada@example.test", "dev-1", "Desk"})
                    .ok());
  }

  // Signs in (as user-1 unless told) and makes vault_ the session's linked vault.
  void link(const std::string& user_id = "user-1", const std::string& token = "tok-1") {
    sign_in(user_id, "", token);
    auto session = build_session(vault_.string(), app_, LiveStart::kNotYet);
    ASSERT_TRUE(session.ok()) << session.error().display_text();
    install_session(*session);
  }

  CommandReply call(const std::string& name, Json args) {
    return testing::call_command(name, std::move(args), app_);
  }

  CommandReply request(const std::string& method, const std::string& path, Json body = nullptr,
                       const std::string& owner = "user-1") {
    return call("documents_request", {{"vaultPath", vault_.string()},
                                      {"expectedOwner", owner},
                                      {"method", method},
                                      {"path", path},
                                      {"body", std::move(body)}});
  }

  CommandReply asset(const std::string& hash, const std::string& revision = kRevision,
                     const std::string& document = kDocument, const std::string& actor = "user-1") {
    return call("document_asset", {{"vaultPath", vault_.string()},
                                   {"expectedActor", actor},
                                   {"documentId", document},
                                   {"revisionId", revision},
                                   {"hash", hash}});
  }

  static std::string asset_path(const std::string& hash) {
    return "/documents/" + kDocument + "/revisions/" + kRevision + "/assets/" + hash;
  }

  // Scripts the asset `hash` to answer `response`.
  void serve_asset(const std::string& hash, FakeResponse response) {
    cloud_.on("GET", asset_path(hash), response);
  }

  static FakeResponse image(std::string bytes, const std::string& type = "image/png") {
    FakeResponse response;
    response.body = std::move(bytes);
    if (!type.empty()) response.headers.emplace_back("Content-Type", type);
    return response;
  }

  std::vector<FakeRequest> sent() const {
    std::vector<FakeRequest> out;
    for (auto& request : cloud_.requests()) {
      if (request.path.starts_with("/documents")) out.push_back(request);
    }
    return out;
  }

  FakeCloud cloud_;
  testing::FakeApp app_;
  testing::TempDir data_{"docproxy-data"};
  testing::TempDir root_{"docproxy-vaults"};
  fs::path vault_ = root_ / "vault";
};

std::string error_of(const CommandReply& reply) { return reply.ok() ? "(no error)" : reply.error(); }

// ---- documents_request ----

TEST_F(DocumentsProxyTest, JournalRoutesAreRefusedBeforeTheAccountIsChecked) {
  struct Case {
    std::string method;
    std::string path;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"PUT", "/" + kDocument, kSaveRefused},
      {"PUT", "/" + upper(kDocument), kSaveRefused},
      {"POST", "/" + kDocument + "/copy", kFileOperationRefused},
      {"POST", "/" + kDocument + "/move", kFileOperationRefused},
  };
  // Neither signed in nor linked, then linked but asked for by another account: the refusal is the
  // same, and nothing reaches the service.
  for (const bool linked : {false, true}) {
    if (linked) link();
    for (const auto& c : cases) {
      auto reply = request(c.method, c.path, Json::object(), "someone-else");
      EXPECT_EQ(error_of(reply), c.error) << c.method << " " << c.path << " linked=" << linked;
    }
  }
  EXPECT_TRUE(cloud_.requests().empty());
}

TEST_F(DocumentsProxyTest, OtherRequestsPassToTheAllowList) {
  link();
  cloud_.on("POST", "/documents/" + kDocument + "/trash", FakeResponse::json({{"trashed", true}}));
  cloud_.on("GET", "/documents/" + kDocument, FakeResponse::json({{"document", {{"id", kDocument}}}}));
  struct Case {
    std::string method;
    std::string path;
    std::string error;  // empty: sent and answered
  };
  const std::vector<Case> cases = {
      {"put", "/" + kDocument, kInvalidRequest}, {"PUT", "/" + kDocument + "?force=1", kInvalidRequest},
      {"POST", "/copy", kInvalidRequest},        {"POST", "/" + kDocument + "/copy/", kInvalidRequest},
      {"POST", "/" + kDocument + "/trash", ""},  {"GET", "/" + kDocument, ""},
  };
  for (const auto& c : cases) {
    cloud_.clear_requests();
    auto reply = request(c.method, c.path);
    if (c.error.empty()) {
      ASSERT_TRUE(reply.ok()) << c.method << " " << c.path << ": " << reply.error();
      ASSERT_EQ(sent().size(), 1u);
      EXPECT_EQ(sent()[0].method, c.method);
      EXPECT_EQ(sent()[0].target, "/documents" + c.path);
    } else {
      EXPECT_EQ(error_of(reply), c.error) << c.method << " " << c.path;
      EXPECT_TRUE(sent().empty()) << c.method << " " << c.path;
    }
  }
}

TEST_F(DocumentsProxyTest, TheCallerMustSpeakForTheStoredAccountOfTheLinkedVault) {
  cloud_.on("POST", "/documents/resolve", FakeResponse::json({{"ok", true}}));
  const Json body{{"path", "notes/a.md"}};

  // No session at all, then a session for another folder.
  EXPECT_EQ(error_of(request("POST", "/resolve", body)), "not connected to NoteLoom");
  link();
  const fs::path other = root_ / "other";
  fs::create_directories(other);
  auto elsewhere = call("documents_request", {{"vaultPath", other.string()},
                                              {"expectedOwner", "user-1"},
                                              {"method", "POST"},
                                              {"path", "/resolve"},
                                              {"body", body}});
  EXPECT_EQ(error_of(elsewhere), "authentication failed: Open the linked vault to manage publishing");

  // A caller for another account, then another account signed in since the session was built.
  EXPECT_EQ(error_of(request("POST", "/resolve", body, "user-2")), kAccountChanged);
  sign_in("user-2");
  EXPECT_EQ(error_of(request("POST", "/resolve", body, "user-1")), kAccountChanged);
  EXPECT_TRUE(cloud_.requests().empty());

  // Signed out: the stored connection is gone.
  ASSERT_TRUE(keychain::clear_all().ok());
  EXPECT_EQ(error_of(request("POST", "/resolve", body)), "not connected to NoteLoom");
  EXPECT_TRUE(cloud_.requests().empty());
}

TEST_F(DocumentsProxyTest, ForwardsThroughAClientBuiltFromTheStoredConnection) {
  link();
  // The stored base URL moves after the session was built: the proxy follows the stored connection.
  FakeCloud moved;
  sign_in("user-1", moved.base_url());
  const Json answer{{"document", {{"id", kDocument}, {"path", "notes/a.md"}}}, {"role", "owner"}, {"n", 1.5}};
  moved.on("POST", "/documents/resolve", FakeResponse::json(answer));
  moved.on("POST", "/documents/" + kDocument + "/trash", FakeResponse::json({{"ok", true}}));

  auto resolved = request("POST", "/resolve", {{"path", "notes/a.md"}});
  ASSERT_TRUE(resolved.ok()) << resolved.error();
  EXPECT_EQ(*resolved, answer);

  auto trashed = request("POST", "/" + kDocument + "/trash", nullptr);
  ASSERT_TRUE(trashed.ok()) << trashed.error();

  auto requests = moved.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].body, R"({"path":"notes/a.md"})");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok-1");
  // A null body sends none.
  EXPECT_EQ(requests[1].body, "");
  EXPECT_EQ(requests[1].header("Content-Type"), std::nullopt);
  EXPECT_TRUE(cloud_.requests().empty());
}

TEST_F(DocumentsProxyTest, BodiesOverTwoMebibytesAreRefused) {
  link();
  cloud_.on("POST", "/documents/resolve", FakeResponse::json({{"ok", true}}));
  const std::size_t envelope = std::string(R"({"path":""})").size();
  for (const std::size_t total : {std::size_t{2'097'152}, std::size_t{2'097'153}}) {
    cloud_.clear_requests();
    auto reply = request("POST", "/resolve", {{"path", std::string(total - envelope, 'a')}});
    if (total == 2'097'152) {
      ASSERT_TRUE(reply.ok()) << reply.error();
      ASSERT_EQ(sent().size(), 1u);
      EXPECT_EQ(sent()[0].body.size(), total);
    } else {
      EXPECT_EQ(error_of(reply), kInvalidRequest);
      EXPECT_TRUE(sent().empty());
    }
  }
}

TEST_F(DocumentsProxyTest, ServiceFailuresComeBackAsTheClientsErrors) {
  link();
  struct Case {
    FakeResponse response;
    std::string error;
  };
  const std::vector<Case> cases = {
      {FakeResponse::json({{"error", "Document not found."}, {"code", "NOT_FOUND"}}, 404),
       "api error: 404 NOT_FOUND: Document not found."},
      {FakeResponse::json({{"error", "stale"}, {"expected_hash", "a"}, {"current_hash", "b"}}, 409),
       R"(conflict on : expected=Some("a") current=Some("b"))"},
      {FakeResponse::raw(500, "{not json"), "api error: 500 : unknown error"},
  };
  for (const auto& c : cases) {
    cloud_.on("GET", "/documents/" + kDocument, c.response);
    EXPECT_EQ(error_of(request("GET", "/" + kDocument)), c.error);
  }
}

TEST_F(DocumentsProxyTest, MissingArgumentsFailBeforeAnythingRuns) {
  auto reply = call("documents_request", {{"vaultPath", vault_.string()},
                                          {"expectedOwner", "user-1"},
                                          {"method", "PUT"},
                                          {"path", "/" + kDocument}});
  EXPECT_NE(error_of(reply).find("missing required key body"), std::string::npos) << error_of(reply);
  reply = call("document_asset", {{"vaultPath", vault_.string()},
                                  {"expectedActor", "user-1"},
                                  {"documentId", kDocument},
                                  {"revisionId", 7},
                                  {"hash", std::string(64, 'a')}});
  EXPECT_NE(error_of(reply).find("revisionId"), std::string::npos) << error_of(reply);
}

// ---- document_asset ----

TEST_F(DocumentsProxyTest, AssetIdsAndHashOfTheWrongFormAreRefusedWithoutARequest) {
  link();
  const std::string hash(64, 'a');
  struct Case {
    std::string document;
    std::string revision;
    std::string hash;
  };
  const std::vector<Case> cases = {
      {kDocument, kRevision, std::string(63, 'a')},
      {kDocument, kRevision, std::string(65, 'a')},
      {kDocument, kRevision, std::string(63, 'a') + "g"},
      {kDocument, kRevision, std::string(60, 'a') + "/../"},
      {kDocument, kRevision + "a", hash},
      {kDocument, kRevision.substr(1), hash},
      {kDocument, "../" + kRevision.substr(3), hash},
      {"{" + kDocument.substr(1), kRevision, hash},
      {kDocument.substr(0, 35), kRevision, hash},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(asset(c.hash, c.revision, c.document)), kInvalidAsset)
        << c.document << " " << c.revision << " " << c.hash;
  }
  // The session check comes first.
  EXPECT_EQ(error_of(asset(std::string(63, 'a'), kRevision, kDocument, "user-2")), kSessionChanged);
  EXPECT_TRUE(cloud_.requests().empty());
}

TEST_F(DocumentsProxyTest, AnApprovedImageComesBackAsBase64WithItsType) {
  link();
  const std::string bytes = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\xff\x10 body", 8);
  const std::string hash = FakeCloud::sha256_hex(bytes);
  // A UUID revision id, and the hash in upper case: sent as given, compared in lower case.
  const std::string revision = "0f1e2d3c-4b5a-4697-8877-665544332211";
  const std::string path = "/documents/" + kDocument + "/revisions/" + revision + "/assets/" + upper(hash);
  cloud_.on("GET", path, image(bytes, "image/png; charset=binary"));

  auto reply = asset(upper(hash), revision);
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(*reply, (Json{{"content_base64", base64_encode(bytes)}, {"mime_type", "image/png"}}));
  ASSERT_EQ(cloud_.requests().size(), 1u);
  EXPECT_EQ(cloud_.requests()[0].method, "GET");
  EXPECT_EQ(cloud_.requests()[0].target, path);
  EXPECT_EQ(cloud_.requests()[0].header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(cloud_.requests()[0].body, "");
}

TEST_F(DocumentsProxyTest, OnlyTheFourImageTypesAreApprovedAsDeclared) {
  link();
  const std::string bytes = "image bytes";
  const std::string hash = FakeCloud::sha256_hex(bytes);
  struct Case {
    std::string content_type;  // empty: no header
    std::string mime_type;     // empty: refused
  };
  const std::vector<Case> cases = {
      {"image/jpeg", "image/jpeg"},
      {"image/png", "image/png"},
      {"image/webp", "image/webp"},
      {"image/gif", "image/gif"},
      {"image/gif;x=1;y=2", "image/gif"},
      {"image/svg+xml", ""},
      {"Image/PNG", ""},
      {"image/png ;charset=binary", ""},
      {"image/png\t", ""},
      {"image/pngx", ""},
      {"image/png; name=\"\x80\"", ""},
      {"application/octet-stream", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    serve_asset(hash, image(bytes, c.content_type));
    auto reply = asset(hash);
    if (c.mime_type.empty()) {
      EXPECT_EQ(error_of(reply), kNotAnImage) << c.content_type;
    } else {
      ASSERT_TRUE(reply.ok()) << c.content_type << ": " << reply.error();
      EXPECT_EQ((*reply)["mime_type"], c.mime_type);
    }
  }
}

TEST_F(DocumentsProxyTest, AnImageMayBeFourMebibytesAndNotOneByteMore) {
  link();
  for (const std::size_t size : {std::size_t{4'194'304}, std::size_t{4'194'305}}) {
    std::string bytes(size, 'x');
    bytes.front() = 'a';
    const std::string hash = FakeCloud::sha256_hex(bytes);
    auto response = image(bytes, "image/webp");
    response.framing = FakeResponse::Framing::kChunked;
    response.chunk_size = 1'000'000;
    serve_asset(hash, response);
    auto reply = asset(hash);
    if (size == 4'194'304) {
      ASSERT_TRUE(reply.ok()) << reply.error();
      auto decoded = base64_decode((*reply)["content_base64"].get<std::string>());
      ASSERT_TRUE(decoded);
      EXPECT_EQ(*decoded, bytes);
    } else {
      EXPECT_EQ(error_of(reply), kTooLarge);
    }
  }
}

TEST_F(DocumentsProxyTest, AnEndlessImageIsRefusedAtTheLimitWithoutReadingOn) {
  link();
  // The service sends 6 MiB of a declared 8 MiB and then holds the connection open: a reader that
  // went on past the limit would wait for the rest until its time-out.
  const std::string hash(64, 'b');
  auto response = image(std::string(8 * 1024 * 1024, 'z'), "image/gif");
  response.stall_after = 6 * 1024 * 1024;
  serve_asset(hash, response);
  EXPECT_EQ(error_of(asset(hash)), kTooLarge);
}

TEST_F(DocumentsProxyTest, AnImageThatDoesNotHashToItsNameIsRefused) {
  link();
  const std::string hash = FakeCloud::sha256_hex("the image named");
  serve_asset(hash, image("another image", "image/jpeg"));
  EXPECT_EQ(error_of(asset(hash)), kIntegrity);
}

TEST_F(DocumentsProxyTest, FailureAnswersAreTheClientsErrorsNotImageFailures) {
  link();
  const std::string hash(64, 'c');
  struct Case {
    FakeResponse response;
    std::string error;
  };
  const std::vector<Case> cases = {
      {FakeResponse::json({{"error", "Asset not found."}, {"code", "NOT_FOUND"}}, 404),
       "api error: 404 NOT_FOUND: Asset not found."},
      {FakeResponse::json({{"error", "Revision changed."}, {"code", "CONFLICT"}}, 400),
       "conflict on : expected=None current=None"},
      {FakeResponse::raw(503, std::string(200'000, '{')), "api error: 503 : unknown error"},
  };
  for (const auto& c : cases) {
    serve_asset(hash, c.response);
    EXPECT_EQ(error_of(asset(hash)), c.error);
  }
}

TEST_F(DocumentsProxyTest, AnImageIsDroppedWhenTheAccountChangedDuringItsRequest) {
  link();
  const std::string bytes = "gif bytes";
  const std::string hash = FakeCloud::sha256_hex(bytes);
  cloud_.on("GET", asset_path(hash), [&](const FakeRequest&) {
    sign_in("user-2");
    return image(bytes, "image/gif");
  });
  EXPECT_EQ(error_of(asset(hash)), kSessionChanged);
  EXPECT_EQ(cloud_.requests().size(), 1u);
}

TEST_F(DocumentsProxyTest, TheFakeServicesDocumentAndImageComeThroughUnchanged) {
  // The fake's own documents service, reached with a device token it issued.
  const std::string user = cloud_.add_account({.email = "ada@example.test", .password = "pw"});
  link(user, cloud_.issue_device_token("ada@example.test", "dev-1"));
  const Json document =
      cloud_.documents().add("ada@example.test", {.path = "notes/a.md", .content = "# A\n"});
  const std::string id = document["document"]["id"].get<std::string>();
  const std::string revision = document["revision"]["id"].get<std::string>();
  const std::string bytes = "RIFF\x10\0\0\0WEBPVP8 ";
  const std::string hash =
      cloud_.documents().add_asset(id, revision, {.bytes = bytes, .content_type = "image/webp"});

  auto read = request("GET", "/" + id, nullptr, user);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(*read, cloud_.documents().get(id));

  auto image = call("document_asset", {{"vaultPath", vault_.string()},
                                       {"expectedActor", user},
                                       {"documentId", id},
                                       {"revisionId", revision},
                                       {"hash", hash}});
  ASSERT_TRUE(image.ok()) << image.error();
  EXPECT_EQ(*image, (Json{{"content_base64", base64_encode(bytes)}, {"mime_type", "image/webp"}}));

  auto missing = call("document_asset", {{"vaultPath", vault_.string()},
                                         {"expectedActor", user},
                                         {"documentId", id},
                                         {"revisionId", revision},
                                         {"hash", std::string(64, 'd')}});
  EXPECT_EQ(error_of(missing), "api error: 404 NOT_FOUND: No asset has this hash.");
}

}  // namespace
}  // namespace noteloom::sync::document_bundles
