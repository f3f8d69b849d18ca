// sync_initial_download against the loopback fake cloud: feed paging, refused and failing paths,
// the cursor, the no-progress stop and local files that must survive.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "fake_cloud/fake_cloud.h"
#include "lib/sha256_hex.h"
#include "support/dispatch.h"
#include "support/fake_app.h"
#include "support/file_text.h"
#include "support/temp_dir.h"
#include "sync/credentials/credential_store.h"
#include "sync/state/sync_state.h"

namespace noteloom::firstdl_test {
namespace {

namespace fs = std::filesystem;
using noteloom::testing::read_text;
using testing::FakeCloud;
using testing::FakeRequest;
using testing::FakeResponse;

Json event(std::int64_t seq, const std::string& op, const std::string& path) {
  return Json{{"seq", seq}, {"op", op}, {"path", path}, {"created_at", "2026-12-17T05:00:00Z"}};
}

// The service's reply for one page.
Json page_reply(const std::string& path, const std::string& content) {
  return Json{{"page", {{"path", path}, {"title", "T"}, {"area", "a"}, {"content", content}}}};
}

Json feed(Json events, std::int64_t head, bool has_more) {
  return Json{{"events", std::move(events)}, {"next_cursor", 0}, {"head", head}, {"has_more", has_more}};
}

void write_text(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// The query value of `key` in `query` ("since=3&limit=500").
std::string query_value(const std::string& query, const std::string& key) {
  std::stringstream in(query);
  std::string part;
  while (std::getline(in, part, '&')) {
    if (part.starts_with(key + "=")) return part.substr(key.size() + 1);
  }
  return "";
}

class InitialDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("NOTELOOM_DATA_DIR", (data_ / "noteloom").c_str(), 1);
    ::setenv("HOME", data_.path().c_str(), 1);
    cloud_.on("POST", "/vault/changes/ack", FakeResponse::json(Json::object()));
    // Pages are served from `pages_`; a missing one is a 404.
    cloud_.on_prefix("GET", "/vault/page/", [this](const FakeRequest& request) {
      std::lock_guard lock(mutex_);
      const std::string path = request.path.substr(std::string("/vault/page/").size());
      auto found = pages_.find(path);
      if (found == pages_.end()) return FakeResponse::raw(404, R"({"error":"not found"})");
      return FakeResponse::json(page_reply(path, found->second));
    });
  }

  void sign_in() {
    ASSERT_TRUE(sync::keychain::store_connection(
                    "tok-1", {cloud_.base_url(), "user-1", "ada@example.test", "dev-1", "Desk"})
                    .ok());
  }

  void page(const std::string& path, const std::string& content) {
    std::lock_guard lock(mutex_);
    pages_[path] = content;
  }

  // Serves the feed pages in `pages` by the `since` each is asked for.
  void feed_pages(std::map<std::int64_t, Json> pages) {
    cloud_.on("GET", "/vault/changes", [pages = std::move(pages)](const FakeRequest& request) {
      auto found = pages.find(std::stoll(query_value(request.query, "since")));
      if (found == pages.end()) return FakeResponse::json(feed(Json::array(), 0, false));
      return FakeResponse::json(found->second);
    });
  }

  CommandReply download() {
    return testing::call_command("sync_initial_download", {{"vaultPath", vault_.string()}}, app_);
  }

  std::vector<FakeRequest> requests_to(const std::string& path) const {
    std::vector<FakeRequest> out;
    for (auto& request : cloud_.requests()) {
      if (request.path == path) out.push_back(request);
    }
    return out;
  }

  std::shared_ptr<sync::SyncState> state() {
    auto opened = sync::SyncState::open(vault_);
    EXPECT_TRUE(opened.ok());
    return *opened;
  }

  FakeCloud cloud_;
  testing::FakeApp app_;
  testing::TempDir data_{"firstdl-data"};
  testing::TempDir root_{"firstdl-vaults"};
  fs::path vault_ = root_ / "new" / "vault";
  std::mutex mutex_;
  std::map<std::string, std::string> pages_;
};

TEST_F(InitialDownload, ReadsEveryFeedPageWritesRecordsAndAcknowledges) {
  sign_in();
  page("Notes/One.md", "# One\n");
  page("Two.md", "# Two\n");
  page("Notes/Deep/Three.md", "# Three\n");
  feed_pages({
      {0,
       feed({event(1, "write", "Notes/One.md"), event(2, "delete", "Gone.md"), event(3, "write", "Two.md")},
            9, true)},
      {3, feed({event(5, "write", "Notes/Deep/Three.md"), event(7, "move", "x.md")}, 9, false)},
  });

  auto reply = download();
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ((*reply)["pages_downloaded"], 3);
  EXPECT_EQ((*reply)["errors"], Json::array());
  EXPECT_EQ((*reply)["cursor"], 9);

  EXPECT_EQ(read_text(vault_ / "Notes/One.md"), "# One\n");
  EXPECT_EQ(read_text(vault_ / "Two.md"), "# Two\n");
  EXPECT_EQ(read_text(vault_ / "Notes/Deep/Three.md"), "# Three\n");

  auto pulls = requests_to("/vault/changes");
  ASSERT_EQ(pulls.size(), 2u);
  EXPECT_EQ(pulls[0].query, "since=0&limit=500");
  EXPECT_EQ(pulls[1].query, "since=3&limit=500");
  EXPECT_EQ(pulls[0].header("authorization"), "Bearer tok-1");

  auto sync_state = state();
  EXPECT_EQ(*sync_state->get_cursor(), 7);
  auto record = sync_state->get("Notes/Deep/Three.md");
  ASSERT_TRUE(record.ok() && record->has_value());
  EXPECT_EQ((*record)->local_hash, sha256_hex(std::string("# Three\n")));
  EXPECT_EQ((*record)->remote_hash, (*record)->local_hash);
  EXPECT_EQ((*record)->last_synced_seq, 5);
  EXPECT_GT((*record)->mtime, 0);

  auto acks = requests_to("/vault/changes/ack");
  ASSERT_EQ(acks.size(), 1u);
  EXPECT_EQ(Json::parse(acks[0].body)["seq"], 7);
}

TEST_F(InitialDownload, EmptyFeedStoresCursorZeroAndReportsHead) {
  sign_in();
  feed_pages({{0, feed(Json::array(), 42, false)}});
  auto reply = download();
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(*reply, (Json{{"pages_downloaded", 0}, {"errors", Json::array()}, {"cursor", 42}}));
  EXPECT_EQ(*state()->get_cursor(), 0);
  EXPECT_EQ(requests_to("/vault/changes").size(), 1u);
  EXPECT_EQ(requests_to("/vault/changes/ack").size(), 1u);
}

TEST_F(InitialDownload, RefusedPathsAreReportedAndNothingIsWritten) {
  sign_in();
  // A link that leads outside the vault, and one that stays inside (the local scan would record
  // its page under the target's path, so it is refused as well).
  fs::create_directories(vault_ / "real");
  fs::create_directories(root_ / "outside");
  fs::create_symlink(root_ / "outside", vault_ / "linked");
  fs::create_symlink(vault_ / "real", vault_ / "inside");
  const std::vector<std::string> refused = {"../outside.md",
                                            "/etc/x.md",
                                            ".noteloom/sync.db",
                                            "linked/a.md",
                                            "inside/a.md",
                                            "real/./a.md",
                                            "_meta/settings.json",
                                            "",
                                            ".git/x.md",
                                            "node_modules/p/readme.md",
                                            "notes/a.conflict-dev-3.md"};
  Json events = Json::array();
  Json errors = Json::array();
  for (const auto& path : refused) {
    page(path, "evil");
    events.push_back(event(static_cast<std::int64_t>(events.size()) + 1, "write", path));
    errors.push_back(path + ": invalid path: " + path);
  }
  feed_pages({{0, feed(events, 11, false)}});

  auto reply = download();
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ((*reply)["pages_downloaded"], 0);
  EXPECT_EQ((*reply)["errors"], errors);
  EXPECT_FALSE(fs::exists(root_ / "new" / "outside.md"));
  EXPECT_EQ(testing::names_in(root_ / "outside"), std::vector<std::string>{});
  EXPECT_EQ(testing::names_in(vault_ / "real"), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(vault_ / "_meta"));
  EXPECT_TRUE(requests_to("/vault/page/linked/a.md").empty());
  EXPECT_TRUE(requests_to("/vault/page/inside/a.md").empty());
  // The state file is still a database and the refused events were passed.
  EXPECT_EQ(*state()->get_cursor(), 11);
}

TEST_F(InitialDownload, ReadErrorIsReportedAndMissingPageSkipped) {
  sign_in();
  cloud_.on("GET", "/vault/page/Broken.md",
            FakeResponse::raw(500, R"({"error":{"code":"BOOM","message":"kaput"}})"));
  page("Fine.md", "fine");
  feed_pages({{0, feed({event(1, "write", "Broken.md"), event(2, "write", "Missing.md"),
                        event(3, "write", "Fine.md")},
                       3, false)}});
  auto reply = download();
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ((*reply)["pages_downloaded"], 1);
  ASSERT_EQ((*reply)["errors"].size(), 1u);
  EXPECT_TRUE((*reply)["errors"][0].get<std::string>().starts_with("Broken.md: ")) << (*reply)["errors"][0];
  EXPECT_FALSE(fs::exists(vault_ / "Broken.md"));
  EXPECT_FALSE(fs::exists(vault_ / "Missing.md"));
  EXPECT_EQ(*state()->get_cursor(), 3);
}

TEST_F(InitialDownload, ExistingDifferentFileIsKeptAndSameFileRecorded) {
  sign_in();
  write_text(vault_ / "Mine.md", "my own words");
  write_text(vault_ / "Same.md", "same");
  write_text(vault_ / "Deleted.md", "stays");
  page("Mine.md", "cloud words");
  page("Same.md", "same");
  feed_pages({{0, feed({event(1, "write", "Mine.md"), event(2, "write", "Same.md"),
                        event(3, "delete", "Deleted.md")},
                       3, false)}});
  auto reply = download();
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(read_text(vault_ / "Mine.md"), "my own words");
  EXPECT_EQ(read_text(vault_ / "Deleted.md"), "stays");
  EXPECT_EQ((*reply)["pages_downloaded"], 1);
  EXPECT_EQ((*reply)["errors"], (Json{"Mine.md: a different local file already exists and was kept"}));
  auto sync_state = state();
  EXPECT_FALSE(sync_state->get("Mine.md")->has_value());
  EXPECT_TRUE(sync_state->get("Same.md")->has_value());
  // The kept page was not delivered: the cursor stays before it.
  EXPECT_EQ(*sync_state->get_cursor(), 0);
}

// What stands where a page's file belongs, and how it is cleared away.
struct Obstacle {
  std::string name;
  std::function<void(const fs::path&)> place;
  std::string error;
};

void PrintTo(const Obstacle& obstacle, std::ostream* out) { *out << obstacle.name; }

class UnwrittenPage : public InitialDownload, public ::testing::WithParamInterface<Obstacle> {};

TEST_P(UnwrittenPage, HoldsTheCursorBeforeItUntilTheObstacleIsGone) {
  sign_in();
  const Obstacle& obstacle = GetParam();
  fs::create_directories(vault_);
  obstacle.place(vault_ / "Blocked.md");
  page("A.md", "a");
  page("Blocked.md", "cloud words");
  page("C.md", "c");
  feed_pages({
      {0, feed({event(1, "write", "A.md"), event(2, "write", "Blocked.md")}, 4, true)},
      {2, feed({event(3, "write", "C.md"), event(4, "delete", "Gone.md")}, 4, false)},
  });

  auto reply = download();
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ((*reply)["pages_downloaded"], 2);
  EXPECT_EQ((*reply)["errors"], (Json{"Blocked.md: " + obstacle.error}));
  EXPECT_EQ(read_text(vault_ / "C.md"), "c");
  // The feed is read on, each event once; no temporary file is left beside the pages.
  auto pulls = requests_to("/vault/changes");
  ASSERT_EQ(pulls.size(), 2u);
  EXPECT_EQ(pulls[1].query, "since=2&limit=500");
  EXPECT_EQ(requests_to("/vault/page/Blocked.md").size(), 1u);
  EXPECT_EQ(testing::names_in(vault_), (std::vector<std::string>{".noteloom", "A.md", "Blocked.md", "C.md"}));
  auto sync_state = state();
  EXPECT_FALSE(sync_state->get("Blocked.md")->has_value());
  EXPECT_EQ(*sync_state->get_cursor(), 1);
  EXPECT_EQ(Json::parse(requests_to("/vault/changes/ack").at(0).body)["seq"], 1);

  // Once the obstacle is gone, the next download delivers the page and passes its event.
  fs::remove_all(vault_ / "Blocked.md");
  reply = download();
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ((*reply)["pages_downloaded"], 3);
  EXPECT_EQ((*reply)["errors"], Json::array());
  EXPECT_EQ(read_text(vault_ / "Blocked.md"), "cloud words");
  EXPECT_EQ((*state()->get("Blocked.md"))->last_synced_seq, 2);
  EXPECT_EQ(*state()->get_cursor(), 4);
}

INSTANTIATE_TEST_SUITE_P(
    Obstacles, UnwrittenPage,
    ::testing::Values(
        Obstacle{"FolderInTheWay", [](const fs::path& file) { write_text(file / "inner.md", "inner"); },
                 "Is a directory (os error 21)"},
        Obstacle{"DifferentLocalFile", [](const fs::path& file) { write_text(file, "my own words"); },
                 "a different local file already exists and was kept"},
        Obstacle{"SymbolicLinkInTheWay", [](const fs::path& file) { fs::create_symlink("A.md", file); },
                 "a different local file already exists and was kept"}),
    [](const auto& test) { return test.param.name; });

TEST_F(InitialDownload, LaterEventForSamePathReplacesThisRunsFile) {
  sign_in();
  std::atomic<int> served{0};
  cloud_.on("GET", "/vault/page/Twice.md", [&](const FakeRequest&) {
    return FakeResponse::json(page_reply("Twice.md", ++served == 1 ? "first" : "second"));
  });
  feed_pages({{0, feed({event(1, "write", "Twice.md"), event(2, "write", "Twice.md")}, 2, false)}});
  auto reply = download();
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ((*reply)["pages_downloaded"], 2);
  EXPECT_EQ(read_text(vault_ / "Twice.md"), "second");
  auto record = *state()->get("Twice.md");
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->local_hash, sha256_hex(std::string("second")));
  EXPECT_EQ(record->last_synced_seq, 2);
}

TEST_F(InitialDownload, StopsWhenAPageBringsNothingNew) {
  sign_in();
  // The service keeps answering the same page with has_more set. Its page has a name longer than
  // any folder can hold: the write fails, so the cursor stays before it.
  const std::string too_long = std::string(300, 'n') + ".md";
  page(too_long, "text");
  cloud_.on("GET", "/vault/changes", FakeResponse::json(feed({event(4, "write", too_long)}, 4, true)));
  auto reply = download();
  ASSERT_TRUE(reply.ok()) << reply.error();
  auto pulls = requests_to("/vault/changes");
  ASSERT_EQ(pulls.size(), 2u);
  EXPECT_EQ(pulls[1].query, "since=4&limit=500");
  EXPECT_EQ(requests_to("/vault/page/" + too_long).size(), 1u);
  EXPECT_EQ((*reply)["pages_downloaded"], 0);
  EXPECT_EQ((*reply)["errors"], (Json{too_long + ": File name too long (os error 36)"}));
  EXPECT_EQ(*state()->get_cursor(), 0);
  EXPECT_EQ(Json::parse(requests_to("/vault/changes/ack").at(0).body)["seq"], 0);
}

TEST_F(InitialDownload, StopsAfterEmptyPageEvenWithMore) {
  sign_in();
  cloud_.on("GET", "/vault/changes", FakeResponse::json(feed(Json::array(), 8, true)));
  auto reply = download();
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(requests_to("/vault/changes").size(), 1u);
  EXPECT_EQ((*reply)["cursor"], 8);
}

TEST_F(InitialDownload, StoredHigherCursorIsReplaced) {
  sign_in();
  fs::create_directories(vault_);
  ASSERT_TRUE(state()->set_cursor(900).ok());
  feed_pages({{0, feed({event(700, "delete", "x.md")}, 700, false)}});
  ASSERT_TRUE(download().ok());
  EXPECT_EQ(*state()->get_cursor(), 700);
}

TEST_F(InitialDownload, WithoutSignInFolderIsCreatedThenNotConnected) {
  auto reply = download();
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "not connected to NoteLoom");
  EXPECT_TRUE(fs::is_directory(vault_));
  EXPECT_TRUE(cloud_.requests().empty());
}

TEST_F(InitialDownload, FeedFailureStoresAndAcknowledgesNothing) {
  sign_in();
  page("A.md", "a");
  cloud_.on("GET", "/vault/changes", [](const FakeRequest& request) {
    if (query_value(request.query, "since") == "0")
      return FakeResponse::json(feed({event(1, "write", "A.md")}, 5, true));
    return FakeResponse::raw(503, R"({"error":{"code":"DOWN","message":"later"}})");
  });
  auto reply = download();
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(read_text(vault_ / "A.md"), "a");
  EXPECT_TRUE(state()->get("A.md")->has_value());
  EXPECT_EQ(*state()->get_cursor(), 0);
  EXPECT_TRUE(requests_to("/vault/changes/ack").empty());
}

TEST_F(InitialDownload, FolderThatCannotBeCreatedIsAnIoError) {
  write_text(root_ / "new", "a file in the way");
  auto reply = download();
  ASSERT_FALSE(reply.ok());
  EXPECT_TRUE(reply.error().starts_with("io error: ")) << reply.error();
}

}  // namespace
}  // namespace noteloom::firstdl_test
