// Sharing a document through the real cloud client: grants by e-mail address or username, role
// changes and removal, what a grant lets its account see, and the owner's sole say.
#include <gtest/gtest.h>

#include "fake_cloud/document_service_fixture.h"

namespace noteloom::testing {
namespace {

// Grantees get UUID account ids: the documents proxy admits only those after "/grants/".
constexpr const char* kCyEmail = "Cy@Example.test";
constexpr const char* kCyId = "c0000000-0000-4000-8000-00000000000c";
constexpr const char* kDeeEmail = "dee@example.test";
constexpr const char* kDeeId = "d0000000-0000-4000-8000-00000000000d";

class DocumentSharing : public DocumentService {
 protected:
  void SetUp() override {
    DocumentService::SetUp();
    cloud_.add_account({.email = kCyEmail, .password = "pw", .name = "Cy", .username = "cyrus", .id = kCyId});
    cloud_.add_account({.email = kDeeEmail, .password = "pw", .id = kDeeId});
  }

  std::string grants() { return std::string("/") + kId + "/grants"; }
};

TEST_F(DocumentSharing, TheOwnerGrantsChangesAndRemovesAccess) {
  auto by_email = request("POST", grants(), {{"recipient", "cy@EXAMPLE.test"}, {"role", "commenter"}});
  ASSERT_TRUE(by_email.ok()) << by_email.error().display_text();
  EXPECT_EQ(*by_email, (Json{{"grant",
                              {{"actor_id", kCyId},
                               {"label", "Cy"},
                               {"email", kCyEmail},
                               {"username", "cyrus"},
                               {"role", "commenter"}}}}));
  auto by_username = request("POST", grants(), {{"recipient", "dee"}, {"role", "reader"}});
  ASSERT_FALSE(by_username.ok());  // dee has no username
  EXPECT_EQ(by_username.error().status(), 404);
  ASSERT_TRUE(request("POST", grants(), {{"recipient", kDeeEmail}, {"role", "reader"}}).ok());

  auto listed = request("GET", grants());
  ASSERT_TRUE(listed.ok()) << listed.error().display_text();
  EXPECT_EQ((*listed)["grants"], (Json{{{"actor_id", kCyId},
                                        {"label", "Cy"},
                                        {"email", kCyEmail},
                                        {"username", "cyrus"},
                                        {"role", "commenter"}},
                                       {{"actor_id", kDeeId},
                                        {"label", nullptr},
                                        {"email", kDeeEmail},
                                        {"username", nullptr},
                                        {"role", "reader"}}}));

  // The grant is what the account sees.
  auto cy = client_for(kCyEmail);
  EXPECT_EQ((*cy.documents_request("GET", std::string("/") + kId, nullptr))["role"], "commenter");
  auto changed = request("PUT", grants() + "/" + kCyId, {{"role", "editor"}});
  ASSERT_TRUE(changed.ok()) << changed.error().display_text();
  EXPECT_EQ((*changed)["grant"]["role"], "editor");
  EXPECT_EQ((*cy.documents_request("GET", std::string("/") + kId, nullptr))["role"], "editor");
  auto by_name = request("POST", grants(), {{"recipient", "CYRUS"}, {"role", "reader"}});
  ASSERT_TRUE(by_name.ok()) << by_name.error().display_text();  // an existing grant takes the new role
  EXPECT_EQ((*cy.documents_request("GET", std::string("/") + kId, nullptr))["role"], "reader");

  auto removed = request("DELETE", grants() + "/" + kCyId);
  ASSERT_TRUE(removed.ok()) << removed.error().display_text();
  auto gone = cy.documents_request("GET", std::string("/") + kId, nullptr);
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().status(), 404);
  EXPECT_EQ((*request("GET", grants()))["grants"].size(), 1u);
}

TEST_F(DocumentSharing, RefusesUnknownRecipientsBadRolesAndEveryoneButTheOwner) {
  cloud_.documents().grant(kId, kDeeEmail, "editor");
  auto editor = client_for(kDeeEmail);
  struct Case {
    const char* what;
    bool as_editor;
    const char* method;
    std::string route;
    Json body;
    int status;
  } cases[] = {
      {"an unknown recipient",
       false,
       "POST",
       "",
       {{"recipient", "nobody@example.test"}, {"role", "reader"}},
       404},
      {"the owner role", false, "POST", "", {{"recipient", kCyEmail}, {"role", "owner"}}, 400},
      {"the owner as recipient", false, "POST", "", {{"recipient", kEmail}, {"role", "reader"}}, 400},
      {"no recipient", false, "POST", "", {{"role", "reader"}}, 400},
      {"an account without a grant", false, "PUT", std::string("/") + kCyId, {{"role", "reader"}}, 404},
      {"a bad role change", false, "PUT", std::string("/") + kDeeId, {{"role", "admin"}}, 400},
      {"an editor granting", true, "POST", "", {{"recipient", kCyEmail}, {"role", "reader"}}, 403},
      {"an editor changing", true, "PUT", std::string("/") + kDeeId, {{"role", "reader"}}, 403},
      {"an editor removing", true, "DELETE", std::string("/") + kDeeId, nullptr, 403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto refused = c.as_editor ? editor.documents_request(c.method, grants() + c.route, c.body)
                               : request(c.method, grants() + c.route, c.body);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().status(), c.status) << refused.error().display_text();
  }
  EXPECT_EQ(cloud_.documents().roles(kId), (Json{{user_id_, "owner"}, {kDeeId, "editor"}}));
  // Every role may read who has access.
  EXPECT_TRUE(editor.documents_request("GET", grants(), nullptr).ok());
}

TEST_F(DocumentSharing, TheControlRouteSeedsAGrant) {
  const HttpAnswer seeded = http("POST", "/__fake/documents/grants",
                                 Json{{"document_id", kId}, {"email", kCyEmail}, {"role", "reader"}}.dump());
  ASSERT_EQ(seeded.status, 200) << seeded.body;
  EXPECT_EQ(Json::parse(seeded.body)[kCyId], "reader");
  EXPECT_EQ(http("POST", "/__fake/documents/grants",
                 Json{{"document_id", kId}, {"email", kCyEmail}, {"role", "owner"}}.dump())
                .status,
            400);
}

}  // namespace
}  // namespace noteloom::testing
