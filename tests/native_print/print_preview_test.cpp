// The print actions through the dispatcher, over a linked vault's session, the fake cloud's
// rendered snapshot and a fake window layer: what each refuses, what the preview map holds, which
// windows open, print and close, and what the private scheme answers to whom.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fake_cloud/fake_cloud.h"
#include "native_print/fake_preview_windows.h"
#include "native_print/print_actions.h"
#include "native_print/print_preview.h"
#include "native_print/print_scheme.h"
#include "native_print/print_timing.h"
#include "support/dispatch.h"
#include "support/fake_app.h"
#include "support/temp_dir.h"
#include "sync/credentials/credential_store.h"
#include "sync/session/session_slot.h"

namespace noteloom::native_print {
namespace {

namespace fs = std::filesystem;
using noteloom::testing::FakeCloud;
using noteloom::testing::FakeRequest;
using noteloom::testing::FakeResponse;

constexpr const char* kEmail = "ada@example.test";
const std::string kHash(64, 'a');
const std::string kHtml = "<!doctype html><p>Quarterly figures for the lighthouse fund</p>";

// Request ids: the n-th of a family of valid UUIDs.
std::string request_id(int n) {
  char text[37];
  std::snprintf(text, sizeof text, "0123abcd-89ab-4def-8123-%012d", n);
  return text;
}

std::string label_of(int n) { return "noteloom-print-" + request_id(n); }

// The expiry scheduler the tests advance by hand.
class ManualClock {
 public:
  DelayedStart scheduler() {
    return [this](std::chrono::milliseconds delay, std::function<void()> task) {
      std::lock_guard hold(mutex_);
      delays_.push_back(delay);
      due_.push_back(std::move(task));
    };
  }
  // Runs every task scheduled so far, as if their delays had passed.
  void pass_expiry() {
    std::vector<std::function<void()>> due;
    {
      std::lock_guard hold(mutex_);
      due.swap(due_);
    }
    for (auto& task : due) task();
  }
  std::vector<std::chrono::milliseconds> delays() {
    std::lock_guard hold(mutex_);
    return delays_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::function<void()>> due_;
  std::vector<std::chrono::milliseconds> delays_;
};

class PrintPreviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("NOTELOOM_DATA_DIR", (data_ / "noteloom").c_str(), 1);
    ::setenv("HOME", data_.path().c_str(), 1);
    sync::take_session_and_stop();
    actor_ = cloud_.add_account({.email = kEmail, .password = "pw"});
    const std::string token = cloud_.issue_device_token(kEmail, "dev-1");
    ASSERT_TRUE(
        sync::keychain::store_connection(token, {cloud_.base_url(), actor_, kEmail, "dev-1", "Desk"}).ok());
    auto session = sync::build_session(vault_.path().string(), app_, sync::LiveStart::kNotYet);
    ASSERT_TRUE(session.ok()) << session.error().display_text();
    sync::install_session(*session);
    serve_snapshot(Json{{"html", kHtml}, {"filename", "Lighthouse.pdf"}});
  }

  void TearDown() override {
    previews::lock()->clear();
    sync::take_session_and_stop();
  }

  void serve_snapshot(Json reply) {
    cloud_.on("POST", "/documents/exports/preview", FakeResponse::json(reply));
  }

  CommandReply call(const std::string& name, Json args) {
    return noteloom::testing::call_command(name, std::move(args), app_);
  }

  Json snapshot_args(int n) const {
    return {{"vaultPath", vault_.path().string()},
            {"expectedActor", actor_},
            {"path", "notes/lighthouse.md"},
            {"sourceHash", kHash},
            {"requestId", request_id(n)}};
  }

  CommandReply prepare(int n) { return call("native_print_prepare", snapshot_args(n)); }
  CommandReply prepare_with(const std::string& key, Json value) {
    Json args = snapshot_args(1);
    args[key] = std::move(value);
    return call("native_print_prepare", std::move(args));
  }
  CommandReply open(const std::string& label, std::optional<std::string> actor = std::nullopt,
                    std::optional<fs::path> vault = std::nullopt) {
    return call("native_print_open", {{"vaultPath", vault.value_or(vault_.path()).string()},
                                      {"expectedActor", actor.value_or(actor_)},
                                      {"windowLabel", label}});
  }
  CommandReply discard(const std::string& label) {
    return call("native_print_discard", {{"windowLabel", label}});
  }

  static std::string error_of(const CommandReply& reply) { return reply.ok() ? "(no error)" : reply.error(); }

  std::vector<FakeRequest> preview_requests() const {
    std::vector<FakeRequest> out;
    for (auto& request : cloud_.requests()) {
      if (request.path == "/documents/exports/preview") out.push_back(request);
    }
    return out;
  }

  std::size_t held() { return previews::lock()->size(); }

  FakeCloud cloud_;
  std::string actor_;
  noteloom::testing::FakeApp app_;
  noteloom::testing::TempDir vault_{"print-vault"};
  noteloom::testing::TempDir data_{"print-data"};
  testing::FakePreviewWindows windows_;
  platform::ScopedPreviewWindows windows_scope_{windows_};
  ManualClock clock_;
  ScopedPrintTiming timing_{PrintTiming{.load_wait = std::chrono::milliseconds(300),
                                        .expiry = std::chrono::seconds(60),
                                        .start_after = clock_.scheduler()}};
};

TEST_F(PrintPreviewTest, PrepareSendsTheSnapshotAndAnswersWithTheLoadedWindowsLabel) {
  auto reply = prepare(1);
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(*reply, (Json{{"windowLabel", label_of(1)}}));

  const auto sent = preview_requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(Json::parse(sent[0].body),
            (Json{{"requestId", request_id(1)}, {"path", "notes/lighthouse.md"}, {"sourceHash", kHash}}));

  const auto specs = windows_.specs();
  ASSERT_EQ(specs.size(), 1u);
  EXPECT_EQ(specs[0].label, label_of(1));
  EXPECT_EQ(specs[0].url, "noteloom-print://localhost/" + request_id(1));
  EXPECT_EQ(specs[0].width, 860);
  EXPECT_EQ(specs[0].height, 1000);
  EXPECT_EQ(clock_.delays(), std::vector<std::chrono::milliseconds>{std::chrono::seconds(60)});
}

TEST_F(PrintPreviewTest, AFifthPrepareIsRefusedUntilAnEarlierPreviewIsDiscarded) {
  for (int n = 1; n <= 4; ++n) ASSERT_TRUE(prepare(n).ok()) << n;
  EXPECT_EQ(error_of(prepare(5)), "other: Close an earlier print preview before opening another.");
  EXPECT_EQ(held(), 4u);

  ASSERT_TRUE(discard(label_of(2)).ok());
  EXPECT_EQ(windows_.closed(), std::vector<std::string>{label_of(2)});
  auto fifth = prepare(5);
  ASSERT_TRUE(fifth.ok()) << fifth.error();
  EXPECT_EQ(held(), 4u);
}

TEST_F(PrintPreviewTest, ARepeatedRequestIdIsRefusedWhileItsPreviewIsHeld) {
  ASSERT_TRUE(prepare(1).ok());
  EXPECT_EQ(error_of(prepare(1)), "other: This print preview is already being prepared.");
  EXPECT_EQ(windows_.specs().size(), 1u);
}

TEST_F(PrintPreviewTest, BadSnapshotArgumentsAreRefusedBeforeAnythingIsSent) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"sourceHash", std::string(63, 'a')},
      {"sourceHash", std::string(65, 'a')},
      {"sourceHash", std::string(63, 'a') + "g"},
      {"path", ""},
      {"path", std::string(1025, 'p')},
      {"requestId", "0123abcd-89ab-4def-8123-45678"},
      {"requestId", "0123abcd+89ab-4def-8123-456789abcdef"},
  };
  for (const auto& [key, value] : cases) {
    EXPECT_EQ(error_of(prepare_with(key, value)), "other: Invalid document print snapshot.")
        << key << " of " << value.size() << " bytes";
  }
  EXPECT_TRUE(preview_requests().empty());
  EXPECT_EQ(held(), 0u);

  // The edges that are accepted: a path of 1,024 bytes and a hash in upper case.
  EXPECT_TRUE(prepare_with("path", std::string(1024, 'p')).ok());
  previews::lock()->clear();
  EXPECT_TRUE(prepare_with("sourceHash", std::string(64, 'F')).ok());
}

TEST_F(PrintPreviewTest, TheWindowTitleComesFromTheFileName) {
  const std::vector<std::pair<Json, std::string>> cases = {
      {Json{{"html", kHtml}}, "Print — Document"},
      {Json{{"html", kHtml}, {"filename", 12}}, "Print — Document"},
      {Json{{"html", kHtml}, {"filename", "name.pdf.pdf"}}, "Print — name"},
      {Json{{"html", kHtml}, {"filename", "Annual\r\nreport.pdf"}}, "Print — Annual  report"},
      {Json{{"html", kHtml}, {"filename", "Minutes.PDF"}}, "Print — Minutes.PDF"},
  };
  int n = 1;
  for (const auto& [reply, title] : cases) {
    serve_snapshot(reply);
    ASSERT_TRUE(prepare(n).ok()) << reply.dump();
    EXPECT_EQ(windows_.specs().back().title, title) << reply.dump();
    ASSERT_TRUE(discard(label_of(n)).ok());
    ++n;
  }
}

TEST_F(PrintPreviewTest, ARenderedSnapshotWithoutUsableHtmlKeepsNoPreview) {
  const std::vector<std::pair<Json, std::string>> cases = {
      {Json{{"filename", "a.pdf"}}, "other: The private print preview could not be prepared."},
      {Json{{"html", 5}}, "other: The private print preview could not be prepared."},
      {Json::array({kHtml}), "other: The private print preview could not be prepared."},
      {Json{{"html", std::string(kMaxPreviewHtmlBytes + 1, 'x')}},
       "other: The document print preview exceeds the supported size."},
  };
  for (const auto& [reply, error] : cases) {
    serve_snapshot(reply);
    EXPECT_EQ(error_of(prepare(1)), error) << reply.dump().substr(0, 40);
  }
  EXPECT_EQ(held(), 0u);
  EXPECT_TRUE(windows_.specs().empty());

  serve_snapshot(Json{{"html", std::string(kMaxPreviewHtmlBytes, 'x')}});
  EXPECT_TRUE(prepare(1).ok());
}

TEST_F(PrintPreviewTest, TheSchemeServesAPreviewOnlyToItsOwnWindowAndOnlyForGet) {
  ASSERT_TRUE(prepare(1).ok());
  ASSERT_TRUE(prepare(2).ok());
  const std::string url = "noteloom-print://localhost/" + request_id(1);
  struct Case {
    std::string view;
    std::string method;
    std::string uri;
    int status;
  };
  const std::vector<Case> cases = {
      {label_of(1), "GET", url, 200},
      {label_of(1), "GET", "noteloom-print://localhost//" + request_id(1) + "?x=1", 200},
      {"main", "GET", url, 404},
      {label_of(2), "GET", url, 404},
      {"", "GET", url, 404},
      {label_of(1), "POST", url, 404},
      {label_of(1), "HEAD", url, 404},
      {label_of(1), "GET", "noteloom-print://localhost/" + request_id(3), 404},
      {label_of(1), "GET", "noteloom-print://localhost", 404},
  };
  for (const auto& c : cases) {
    auto response = protocol(c.view, platform::SchemeRequest{.method = c.method, .uri = c.uri});
    const std::string body(response.body.begin(), response.body.end());
    EXPECT_EQ(response.status, c.status) << c.view << " " << c.method << " " << c.uri;
    EXPECT_EQ(body, c.status == 200 ? kHtml : "Print preview expired.") << c.view << " " << c.uri;
    EXPECT_EQ(response.headers.at("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(response.headers.at("Cache-Control"), "no-store");
    EXPECT_EQ(response.headers.at("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(
        response.headers.at("Content-Security-Policy"),
        "default-src 'none'; script-src 'none'; style-src 'unsafe-inline'; img-src data:; font-src 'none'; "
        "connect-src 'none'; frame-src 'none'; object-src 'none'; form-action 'none'; base-uri 'none'");
  }
}

TEST_F(PrintPreviewTest, OpenPrintsOnceAndRefusesAnotherOwnerVaultOrSecondOpen) {
  ASSERT_TRUE(prepare(1).ok());
  noteloom::testing::TempDir other_vault{"print-other-vault"};
  EXPECT_EQ(error_of(open(label_of(1), std::nullopt, other_vault.path())),
            "authentication failed: The active account or linked vault changed.");
  EXPECT_EQ(error_of(open(label_of(1), "someone-else")),
            "authentication failed: The active account or linked vault changed.");

  auto opened = open(label_of(1));
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_EQ(*opened, Json(nullptr));
  EXPECT_EQ(windows_.printed(), std::vector<std::string>{label_of(1)});

  EXPECT_EQ(error_of(open(label_of(1))),
            "authentication failed: The print preview owner changed or its dialog is already open.");
  EXPECT_EQ(windows_.printed().size(), 1u);
}

TEST_F(PrintPreviewTest, APreviewPreparedForAnotherAccountIsNotOpened) {
  ASSERT_TRUE(prepare(1).ok());
  // Signed out and in again as someone else, on the same vault.
  const std::string other = cloud_.add_account({.email = "grace@example.test", .password = "pw"});
  const std::string token = cloud_.issue_device_token("grace@example.test", "dev-2");
  ASSERT_TRUE(sync::keychain::store_connection(
                  token, {cloud_.base_url(), other, "grace@example.test", "dev-2", "Desk"})
                  .ok());
  auto session = sync::build_session(vault_.path().string(), app_, sync::LiveStart::kNotYet);
  ASSERT_TRUE(session.ok()) << session.error().display_text();
  sync::install_session(*session);

  EXPECT_EQ(error_of(open(label_of(1), other)),
            "authentication failed: The print preview owner changed or its dialog is already open.");
  EXPECT_TRUE(windows_.printed().empty());
}

TEST_F(PrintPreviewTest, OpenNamesAMissingOrClosedPreview) {
  EXPECT_EQ(error_of(open("print-" + request_id(1))), "other: Invalid print preview.");
  EXPECT_EQ(error_of(open(label_of(9))), "other: This print preview expired.");

  ASSERT_TRUE(prepare(1).ok());
  // Closed by the user before the open: the window's destruction takes the preview with it.
  ASSERT_TRUE(windows_.destroy(label_of(1)).ok());
  EXPECT_EQ(held(), 0u);
  EXPECT_EQ(error_of(open(label_of(1))), "other: This print preview expired.");
}

TEST_F(PrintPreviewTest, APreviewNeverOpenedExpiresAndAnOpenedOneStays) {
  ASSERT_TRUE(prepare(1).ok());
  ASSERT_TRUE(prepare(2).ok());
  ASSERT_TRUE(open(label_of(2)).ok());
  clock_.pass_expiry();

  EXPECT_EQ(error_of(open(label_of(1))), "other: This print preview expired.");
  EXPECT_EQ(windows_.closed(), std::vector<std::string>{label_of(1)});
  EXPECT_EQ(
      protocol(label_of(2), {.method = "GET", .uri = "noteloom-print://localhost/" + request_id(2)}).status,
      200);
}

TEST_F(PrintPreviewTest, DiscardAcceptsAGonePreviewAndRefusesMalformedLabels) {
  EXPECT_TRUE(discard(label_of(7)).ok());

  ASSERT_TRUE(prepare(1).ok());
  const std::vector<std::string> bad = {
      "",
      "noteloom-print-",
      request_id(1),
      label_of(1) + "0",
      label_of(1).substr(0, 50),
      "noteloom-print-0123abcd-89ab-4def-8123-45678g000001",
      "NOTELOOM-PRINT-" + request_id(1),
  };
  for (const auto& label : bad) EXPECT_EQ(error_of(discard(label)), "other: Invalid print preview.") << label;
  EXPECT_EQ(held(), 1u);
  EXPECT_TRUE(windows_.closed().empty());
}

TEST_F(PrintPreviewTest, APageThatNeverFinishesLoadingIsClosedAndForgotten) {
  windows_.set_loads(false);
  EXPECT_EQ(error_of(prepare(1)),
            "other: The document print preview did not finish loading. Try Print again.");
  EXPECT_EQ(held(), 0u);
  EXPECT_EQ(windows_.closed(), std::vector<std::string>{label_of(1)});
}

TEST_F(PrintPreviewTest, AWindowThatCannotBeBuiltKeepsNoPreview) {
  windows_.set_build_error("The display refused a new window.");
  EXPECT_EQ(error_of(prepare(1)),
            "other: The document print preview could not open: The display refused a new window.");
  EXPECT_EQ(held(), 0u);
}

TEST_F(PrintPreviewTest, AClosedWorkspaceCancelsThePrepareAfterTheCloudAnswered) {
  windows_.set_main_window(false);
  EXPECT_EQ(error_of(prepare(1)), "other: The NoteLoom workspace was closed. Print was cancelled.");
  EXPECT_EQ(preview_requests().size(), 1u);
  EXPECT_EQ(held(), 0u);
}

TEST_F(PrintPreviewTest, EveryActionMustComeFromTheMainWindow) {
  const std::string refused =
      "authentication failed: Print actions must start in the main NoteLoom workspace.";
  const PrintSnapshot snapshot{vault_.path().string(), actor_, "notes/lighthouse.md", kHash, request_id(1)};
  for (const std::string& caller : {label_of(1), std::string("settings"), std::string()}) {
    auto prepared = native_print_prepare(snapshot, caller, app_);
    ASSERT_FALSE(prepared.ok());
    EXPECT_EQ(prepared.error().display_text(), refused);
    auto opened = native_print_open(vault_.path().string(), actor_, label_of(1), caller, app_);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().display_text(), refused);
    auto discarded = native_print_discard(label_of(1), caller);
    ASSERT_FALSE(discarded.ok());
    EXPECT_EQ(discarded.error().display_text(), refused);
  }
  EXPECT_TRUE(preview_requests().empty());
}

}  // namespace
}  // namespace noteloom::native_print
