// The print preview route: the plain HTML rendering of a document or vault page, its refusals, and
// the scripts that hand the print client an answer without HTML, an oversized or slow one, or HTML
// of a test's choosing.
#include <gtest/gtest.h>

#include "fake_cloud/document_service_fixture.h"

namespace noteloom::testing {
namespace {

using sync::SyncErrorKind;

constexpr std::size_t kOverLimit = 16 * 1024 * 1024 + 1;

class ExportPreview : public DocumentService {
 protected:
  Json preview_body(const std::string& path, const std::string& content) {
    return {{"requestId", kKey1}, {"path", path}, {"sourceHash", FakeCloud::sha256_hex(content)}};
  }

  sync::SyncResult<Json> preview(const std::string& path, const std::string& content) {
    return request("POST", "/exports/preview", preview_body(path, content));
  }
};

TEST_F(ExportPreview, RendersTheDocumentsParagraphsEscapedAndNamesThePdfAfterItsTitle) {
  const std::string content = "# Plans & <Dreams>\n\nFirst line\nsame paragraph.\n\n\nSecond \"one\".\n";
  cloud_.documents().save(kId, content);
  auto answer = preview("notes/a.md", content);
  ASSERT_TRUE(answer.ok()) << answer.error().display_text();
  const std::string html = (*answer)["html"];
  EXPECT_TRUE(html.starts_with("<!DOCTYPE html>")) << html;
  EXPECT_NE(html.find("<body>\n<p># Plans &amp; &lt;Dreams&gt;</p>\n<p>First line same paragraph.</p>\n"
                      "<p>Second &quot;one&quot;.</p>\n</body>"),
            std::string::npos)
      << html;
  EXPECT_EQ((*answer)["filename"], "Plans & <Dreams>.pdf");

  // A vault page without a document, and a title taken from the file name.
  cloud_.add_page(kEmail, {.path = "plain/notes.md", .content = "no heading"});
  auto page = preview("plain/notes.md", "no heading");
  ASSERT_TRUE(page.ok()) << page.error().display_text();
  EXPECT_NE((*page)["html"].get<std::string>().find("<p>no heading</p>"), std::string::npos);
  EXPECT_EQ((*page)["filename"], "notes.pdf");
}

TEST_F(ExportPreview, RefusesABadBodyAnUnknownPathAndAStaleSourceHash) {
  std::string upper = FakeCloud::sha256_hex("# A\n");
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto accepted = request("POST", "/exports/preview",
                          {{"requestId", kKey1}, {"path", "notes/a.md"}, {"sourceHash", upper}});
  EXPECT_TRUE(accepted.ok()) << accepted.error().display_text();

  // Another account's document at the same path is no source of this caller's.
  cloud_.documents().add(kOther, {.path = "theirs.md", .content = "x"});
  struct Case {
    const char* what;
    Json body;
    SyncErrorKind kind;
    int status;
  } cases[] = {
      {"no requestId", {{"path", "notes/a.md"}, {"sourceHash", upper}}, SyncErrorKind::kApi, 400},
      {"a number for a path",
       {{"requestId", kKey1}, {"path", 1}, {"sourceHash", upper}},
       SyncErrorKind::kApi,
       400},
      {"an unknown path", preview_body("notes/none.md", "# A\n"), SyncErrorKind::kApi, 404},
      {"another account's document", preview_body("theirs.md", "x"), SyncErrorKind::kApi, 404},
      {"a hash of other content", preview_body("notes/a.md", "# B\n"), SyncErrorKind::kConflict, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto refused = request("POST", "/exports/preview", c.body);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), c.kind) << refused.error().display_text();
    if (c.status) {
      EXPECT_EQ(refused.error().status(), c.status);
    }
  }
}

TEST_F(ExportPreview, AScriptShapesLaterAnswers) {
  struct Case {
    const char* what;
    FakeExportPreview script;
    std::function<void(const Json&)> check;
  } cases[] = {
      {"HTML with a script",
       {.html = "<html><body><script>alert(1)</script>Hi</body></html>"},
       [](const Json& a) { EXPECT_EQ(a["html"], "<html><body><script>alert(1)</script>Hi</body></html>"); }},
      {"no html", {.omit_html = true}, [](const Json& a) { EXPECT_FALSE(a.contains("html")); }},
      {"an answer over 16 MiB",
       {.html_size = kOverLimit},
       [](const Json& a) {
         const std::string& html = a["html"].get_ref<const std::string&>();
         EXPECT_EQ(html.size(), kOverLimit);
         EXPECT_TRUE(html.ends_with("</body></html>\n"));
         EXPECT_NE(html.find("<p># A</p>"), std::string::npos);
       }},
      {"a doubled suffix",
       {.filename = Json("name.pdf.pdf")},
       [](const Json& a) { EXPECT_EQ(a["filename"], "name.pdf.pdf"); }},
      {"a file name that is no text",
       {.filename = Json(7)},
       [](const Json& a) { EXPECT_EQ(a["filename"], 7); }},
      {"no file name", {.omit_filename = true}, [](const Json& a) { EXPECT_FALSE(a.contains("filename")); }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    cloud_.documents().script_export_preview(c.script);
    auto answer = preview("notes/a.md", "# A\n");
    ASSERT_TRUE(answer.ok()) << answer.error().display_text();
    c.check(*answer);
  }
}

TEST_F(ExportPreview, AScriptWithTimesStepsAsideAndADelayIsPartOfTheAnswer) {
  cloud_.documents().script_export_preview({.omit_html = true, .times = 1});
  EXPECT_FALSE((*preview("notes/a.md", "# A\n")).contains("html"));
  EXPECT_TRUE((*preview("notes/a.md", "# A\n")).contains("html"));
  EXPECT_THROW(cloud_.documents().script_export_preview({.times = 0}), std::invalid_argument);

  // The delay is handed to the server with the answer; read it there instead of timing a request.
  cloud_.documents().script_export_preview({.delay = std::chrono::milliseconds(1500)});
  FakeRequest request{.method = "POST",
                      .target = "/exports/preview",
                      .path = "/exports/preview",
                      .query = "",
                      .headers = {{"authorization", "Bearer " + token_}},
                      .body = preview_body("notes/a.md", "# A\n").dump(),
                      .at = {}};
  const FakeResponse answer = cloud_.documents().answer(request);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.delay, std::chrono::milliseconds(1500));

  // A reset forgets the script.
  cloud_.documents().script_export_preview({.omit_html = true});
  cloud_.documents().reset();
  cloud_.add_page(kEmail, {.path = "notes/a.md", .content = "# A\n", .document_id = kId});
  EXPECT_TRUE((*preview("notes/a.md", "# A\n")).contains("html"));
}

TEST_F(ExportPreview, TheControlRouteScriptsTheNextPreviews) {
  const HttpAnswer scripted = http("POST", "/__fake/documents/exports/preview",
                                   Json{{"html", "<p>mine</p>"}, {"filename", nullptr}, {"times", 1}}.dump());
  ASSERT_EQ(scripted.status, 200) << scripted.body;
  auto answer = preview("notes/a.md", "# A\n");
  ASSERT_TRUE(answer.ok()) << answer.error().display_text();
  EXPECT_EQ((*answer)["html"], "<p>mine</p>");
  EXPECT_EQ((*answer)["filename"], nullptr);
  EXPECT_EQ((*preview("notes/a.md", "# A\n"))["filename"], "A.pdf");
  EXPECT_EQ(http("POST", "/__fake/documents/exports/preview", R"({"html_size":"big"})").status, 400);
}

}  // namespace
}  // namespace noteloom::testing
