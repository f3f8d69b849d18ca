// The fixture of the documents service's tests: two accounts, the first signed in through the real
// cloud client, and a page of the first seeded with a document.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "fake_cloud/document_service.h"
#include "fake_cloud/fake_cloud.h"
#include "sync/api/api_client.h"

namespace noteloom::testing {

inline constexpr const char* kEmail = "ada@example.test";
inline constexpr const char* kOther = "bo@example.test";
inline constexpr const char* kId = "0b7c6f7e-4d0a-4f55-9a53-2c1f3d5e8a10";
inline constexpr const char* kKey1 = "5d1e2f3a-0000-4000-8000-000000000001";
inline constexpr const char* kKey2 = "5d1e2f3a-0000-4000-8000-000000000002";

struct HttpAnswer {
  int status = 0;
  std::string body;
  std::string content_type;
};

class DocumentService : public ::testing::Test {
 protected:
  void SetUp() override {
    user_id_ = cloud_.add_account({.email = kEmail, .password = "pw"});
    cloud_.add_account({.email = kOther, .password = "pw"});
    token_ = cloud_.issue_device_token(kEmail, "dev-1");
    auto client =
        sync::ApiClient::create(cloud_.base_url(), token_, sync::ApiTimeouts{std::chrono::seconds(5)});
    ASSERT_TRUE(client.ok());
    client_.emplace(*client);
    cloud_.add_page(kEmail, {.path = "notes/a.md", .content = "# A\n", .document_id = kId});
  }

  sync::SyncResult<Json> request(std::string_view method, std::string_view path, const Json& body = nullptr) {
    return client_->documents_request(method, path, body);
  }

  // A cloud client signed in to the account `email` from a device of its own.
  sync::ApiClient client_for(const std::string& email) {
    auto client = sync::ApiClient::create(cloud_.base_url(), cloud_.issue_device_token(email, "dev-" + email),
                                          sync::ApiTimeouts{std::chrono::seconds(5)});
    EXPECT_TRUE(client.ok());
    return *client;
  }

  Json save_body(const std::string& base, const char* key, std::string content,
                 Json metadata = Json::object()) {
    return {{"baseRevision", base},
            {"idempotencyKey", key},
            {"content", std::move(content)},
            {"metadata", metadata}};
  }

  std::string current_revision() { return cloud_.documents().get(kId)["revision"]["id"]; }

  // A plain request with the device token, for routes outside the client's documents proxy.
  HttpAnswer http(const std::string& method, const std::string& path, std::optional<std::string> body = {},
                  bool signed_in = true) {
    auto client = sync::HttpClient::create({});
    EXPECT_TRUE(client.ok());
    sync::HttpRequest message{.method = method, .url = cloud_.url(path)};
    if (signed_in) message.headers.push_back({"Authorization", "Bearer " + token_});
    if (body) message.headers.push_back({"Content-Type", "application/json"});
    message.body = std::move(body);
    auto response = (*client)->send(message);
    EXPECT_TRUE(response.ok()) << response.error().display_text();
    if (!response.ok()) return {};
    const std::string* type = response->header("content-type");
    return {response->status, response->body, type ? *type : ""};
  }

  FakeCloud cloud_;
  std::string user_id_;
  std::string token_;
  std::optional<sync::ApiClient> client_;
};

}  // namespace noteloom::testing
