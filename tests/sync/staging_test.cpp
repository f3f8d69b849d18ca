#include "sync/document_bundles/staging.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "journal_test_support.h"
#include "lib/sha256_hex.h"
#include "support/file_text.h"
#include "support/temp_dir.h"
#include "sync/document_bundles/journal_store.h"
#include "sync/sqlite/sqlite_connection.h"

namespace noteloom::sync::document_bundles {
namespace {

namespace fs = std::filesystem;
using noteloom::testing::names_in;
using noteloom::testing::read_text;
using noteloom::testing::TempDir;
using noteloom::testing::write_text;
using testing_support::raw_count;

constexpr const char* kKey = "3f2a9c1e-7b4d-4e8f-a1b2-c3d4e5f60718";
constexpr const char* kPage = "notes/a.md";
constexpr const char* kInvalid = "other: Invalid or oversized rich bundle.";

// A companion that matches `content` in the test's document.
Json companion(const std::string& document_id, const std::string& content) {
  return Json{{"rich",
               {{"documentId", document_id},
                {"sourceMarkdown", content},
                {"sourceHash", sha256_hex(content)},
                {"baseRevision", "r1"}}}};
}

// The shared fixture beside this file. __FILE__ is absolute, or relative to the build folder in
// which the compiler ran and the test binary lives, so the binary's folder anchors it either way.
fs::path fixture_folder() {
  const fs::path source = fs::read_symlink("/proc/self/exe").parent_path() / __FILE__;
  return source.parent_path().parent_path() / "fixtures/rich-metadata-limit";
}

class StagingTest : public ::testing::Test {
 protected:
  // A clean record of `path`, as enrolment leaves it, whose page file holds `text`.
  DocumentBundle enrol(const std::string& path, const std::string& text, const std::string& actor = "u1") {
    fs::create_directories((vault_ / path).parent_path());
    write_text(vault_ / path, text);
    DocumentBundle record = testing_support::bundle(path, actor);
    record.revision = Json{{"id", "r1"}, {"content", text}, {"metadata", Json::object()}};
    record.version = 0;
    record.disk_hash = sha256_hex(text);
    store(record);
    return record;
  }

  void store(const DocumentBundle& record) {
    auto connection = db(vault_.path());
    ASSERT_TRUE(connection.ok());
    ASSERT_TRUE(persist(*connection, record).ok());
  }

  DocumentBundle stored(const std::string& path = kPage) {
    auto connection = db(vault_.path());
    EXPECT_TRUE(connection.ok());
    auto record = read_row(*connection, path);
    EXPECT_TRUE(record.ok() && *record) << path;
    return record.ok() && *record ? **record : DocumentBundle{};
  }

  long long history_rows(const std::string& path = kPage) {
    return raw_count(vault_.path(), "SELECT COUNT(*) FROM document_bundle_history WHERE path='" + path + "'");
  }

  SyncResult<DocumentBundle> stage_page(const std::string& content, const Json& metadata = Json::object(),
                                        const std::string& key = kKey, const std::string& actor = "u1") {
    return stage(vault_.path(), actor, kPage, content, metadata, key);
  }

  TempDir vault_{"staging"};
};

TEST_F(StagingTest, ACleanPageIsStagedRecordedAndProjected) {
  const DocumentBundle before = enrol(kPage, "# A\n");
  const Json metadata = companion(before.document_id, "# A, edited\n");

  auto staged = stage_page("# A, edited\n", metadata);
  ASSERT_TRUE(staged.ok()) << staged.error().display_text();
  EXPECT_EQ(staged->status, "pending");
  EXPECT_EQ(staged->error, std::nullopt);
  EXPECT_EQ(staged->version, 1);
  EXPECT_EQ(staged->pending, (PendingBundle{1, "# A, edited\n", metadata, kKey}));
  EXPECT_EQ(staged->disk_hash, sha256_hex("# A, edited\n"));
  EXPECT_EQ(read_text(vault_ / kPage), "# A, edited\n");
  EXPECT_EQ(names_in(vault_ / "notes"), std::vector<std::string>{"a.md"});
  EXPECT_EQ(stored(), *staged);

  // The history row is the record as committed, before the projection updated its diskHash.
  DocumentBundle as_committed = *staged;
  as_committed.disk_hash = before.disk_hash;
  EXPECT_EQ(history_rows(), 1);
  EXPECT_EQ(raw_count(vault_.path(), "SELECT COUNT(*) FROM document_bundle_history WHERE payload='" +
                                         *as_committed.compact() + "'"),
            1);
}

TEST_F(StagingTest, KeyForms) {
  struct Case {
    std::string key;
    bool accepted;
  };
  const Case cases[] = {
      {"3F2A9C1E-7B4D-4E8F-A1B2-C3D4E5F60718", true},     // upper case
      {"3f2A9c1E-7b4D-4e8F-a1B2-c3D4e5F60718", true},     // mixed case
      {"{3f2a9c1e-7b4d-4e8f-a1b2-c3d4e5f60718}", false},  // braces
      {"3f2a9c1e-7b4d-4e8f-a1b2-c3d4e5f6071", false},     // one character short
      {"3f2a9c1e7-b4d-4e8f-a1b2-c3d4e5f60718", false},    // first dash shifted by one
      {"3f2a9c1e-7b4d4-e8f-a1b2-c3d4e5f60718", false},    // second dash shifted by one
      {"3f2a9c1e-7b4d-4e8f-a1b2c-3d4e5f60718", false},    // last dash shifted by one
      {"3f2a9c1e-7b4d-4e8f-a1b2-c3d4e5f6071g", false},    // not hexadecimal
      {"", false},
  };
  enrol(kPage, "# A\n");
  std::int64_t version = 0;
  for (const auto& c : cases) {
    auto staged = stage_page("# B\n", Json::object(), c.key);
    if (c.accepted) {
      ASSERT_TRUE(staged.ok()) << c.key << ": " << staged.error().display_text();
      EXPECT_EQ(staged->pending->idempotency_key, c.key);
      ++version;
    } else {
      ASSERT_FALSE(staged.ok()) << c.key;
      EXPECT_EQ(staged.error().display_text(), kInvalid) << c.key;
    }
    EXPECT_EQ(stored().version, version) << c.key;
  }
}

TEST_F(StagingTest, ContentAndMetadataLimits) {
  enrol(kPage, "# A\n");
  // {"notes":"…"} is 12 bytes around the text.
  const auto metadata_of = [](std::size_t bytes) { return Json{{"notes", std::string(bytes - 12, 'm')}}; };
  ASSERT_EQ(metadata_of(200'000).dump().size(), 200'000u);

  struct Case {
    const char* name;
    std::string content;
    Json metadata;
    bool accepted;
  };
  const Case cases[] = {
      {"content at the limit", std::string(1'000'000, 'x'), Json::object(), true},
      {"content one byte over", std::string(1'000'001, 'x'), Json::object(), false},
      {"metadata at the limit", "# A\n", metadata_of(200'000), true},
      {"metadata one byte over", "# A\n", metadata_of(200'001), false},
  };
  std::int64_t version = 0;
  for (const auto& c : cases) {
    auto staged = stage_page(c.content, c.metadata);
    if (c.accepted) {
      ASSERT_TRUE(staged.ok()) << c.name << ": " << staged.error().display_text();
      EXPECT_EQ(staged->status, "pending") << c.name;
      EXPECT_EQ(read_text(vault_ / kPage), c.content) << c.name;
      ++version;
    } else {
      ASSERT_FALSE(staged.ok()) << c.name;
      EXPECT_EQ(staged.error().display_text(), kInvalid) << c.name;
    }
    EXPECT_EQ(stored().version, version) << c.name;
    EXPECT_EQ(history_rows(), version) << c.name;
  }
}

TEST_F(StagingTest, SharedRichMetadataLimitFixture) {
  const fs::path folder = fixture_folder();
  const Json fixture = Json::parse(read_text(folder / "cases.json"));
  const std::string content = fixture["content"];
  DocumentBundle record = enrol(kPage, content);
  record.document_id = fixture["documentId"];
  store(record);

  ASSERT_EQ(fixture["cases"].size(), 8u);
  for (const auto& c : fixture["cases"]) {
    const std::string name = c["name"];
    const std::string text = read_text(folder / c["file"].get<std::string>());
    ASSERT_EQ(text.size(), c["bytes"].get<std::size_t>()) << name;
    const Json metadata = Json::parse(text);
    // The counted text is the writer's own: the file is byte for byte what it writes back.
    EXPECT_EQ(metadata.dump(-1, ' ', false), text) << name;

    const std::int64_t version_before = stored().version;
    auto staged = stage_page(content, metadata);
    if (c["accepted"].get<bool>()) {
      ASSERT_TRUE(staged.ok()) << name << ": " << staged.error().display_text();
      EXPECT_EQ(staged->status, "pending") << name;
      EXPECT_EQ(staged->pending->metadata, metadata) << name;
      EXPECT_EQ(stored().version, version_before + 1) << name;
    } else {
      ASSERT_FALSE(staged.ok()) << name;
      EXPECT_EQ(staged.error().display_text(), kInvalid) << name;
      EXPECT_EQ(stored().version, version_before) << name;
    }
  }
}

TEST_F(StagingTest, CompanionChecks) {
  const DocumentBundle record = enrol(kPage, "# A\n");
  const std::string content = "# B\n";
  const Json good = companion(record.document_id, content)["rich"];
  const auto with = [&](const char* key, Json value) {
    Json rich = good;
    rich[key] = std::move(value);
    return Json{{"rich", rich}};
  };
  struct Case {
    const char* name;
    Json metadata;
    bool accepted;
  };
  const Case cases[] = {
      {"no rich member", Json{{"title", "B"}}, true},
      {"not an object at all", Json("plain"), true},
      {"matching companion", Json{{"rich", good}}, true},
      {"rich is null", Json{{"rich", nullptr}}, false},
      {"rich is an array", Json{{"rich", Json::array()}}, false},
      {"another document", with("documentId", "0b8f6c1e-2f3a-4a5b-9c7d-000000000000"), false},
      {"another source", with("sourceMarkdown", "# A\n"), false},
      {"a wrong hash", with("sourceHash", sha256_hex("# A\n")), false},
      {"an upper-case hash", with("sourceHash", "B" + sha256_hex(content).substr(1)), false},
      {"a hash that is no string", with("sourceHash", 5), false},
      {"no document id",
       Json{{"rich", Json{{"sourceMarkdown", content}, {"sourceHash", sha256_hex(content)}}}}, false},
  };
  std::int64_t version = 0;
  for (const auto& c : cases) {
    auto staged = stage_page(content, c.metadata);
    if (c.accepted) {
      ASSERT_TRUE(staged.ok()) << c.name << ": " << staged.error().display_text();
      ++version;
    } else {
      ASSERT_FALSE(staged.ok()) << c.name;
      EXPECT_EQ(staged.error().display_text(), "other: The rich companion does not match this page.")
          << c.name;
    }
    EXPECT_EQ(stored().version, version) << c.name;
  }
}

TEST_F(StagingTest, AMissingOrChangedPageKeepsTheSaveAsAConflict) {
  struct Case {
    const char* name;
    std::optional<std::string> page;  // none: the page file is removed
  };
  const Case cases[] = {{"page removed", std::nullopt}, {"page edited elsewhere", "# A, edited elsewhere\n"}};
  for (const auto& c : cases) {
    const std::string path = std::string("changed/") + (c.page ? "edited" : "removed") + ".md";
    const DocumentBundle before = enrol(path, "# A\n");
    if (c.page) {
      write_text(vault_ / path, *c.page);
    } else {
      fs::remove(vault_ / path);
    }

    auto staged = stage(vault_.path(), "u1", path, "# B\n", Json::object(), kKey);
    ASSERT_TRUE(staged.ok()) << c.name << ": " << staged.error().display_text();
    EXPECT_EQ(staged->status, "conflict") << c.name;
    EXPECT_EQ(staged->error, std::string(kStageConflictSentence)) << c.name;
    EXPECT_EQ(staged->version, before.version + 1) << c.name;
    EXPECT_EQ(staged->pending->content, "# B\n") << c.name;
    EXPECT_EQ(staged->disk_hash, before.disk_hash) << c.name;
    EXPECT_EQ(history_rows(path), 1) << c.name;
    EXPECT_EQ(stored(path), *staged) << c.name;
    EXPECT_EQ(fs::exists(vault_ / path), c.page.has_value()) << c.name;
    if (c.page) {
      EXPECT_EQ(read_text(vault_ / path), *c.page) << c.name;
    }
  }
}

TEST_F(StagingTest, HeldBackRecordsTakeTheSaveAsAConflictAndLeaveThePage) {
  struct Case {
    std::string status;
    bool lifecycle;
  };
  const Case cases[] = {{"conflict", false}, {"moved", false}, {"projecting", false},
                        {"trashed", false},  {"clean", true},  {"trashing", true}};
  for (const auto& c : cases) {
    const std::string path = "held/" + c.status + (c.lifecycle ? "-op" : "") + ".md";
    DocumentBundle record = enrol(path, "# Held\n");
    record.status = c.status;
    if (c.lifecycle)
      record.lifecycle = LifecycleOperation{"trash", Json::object(), 0, record.disk_hash, "k", nullptr};
    store(record);

    auto staged = stage(vault_.path(), "u1", path, "# New\n", Json::object(), kKey);
    ASSERT_TRUE(staged.ok()) << path << ": " << staged.error().display_text();
    EXPECT_EQ(staged->status, "conflict") << path;
    EXPECT_EQ(staged->error, std::string(kStageConflictSentence)) << path;
    EXPECT_EQ(staged->version, 1) << path;
    EXPECT_EQ(staged->lifecycle, record.lifecycle) << path;
    EXPECT_EQ(read_text(vault_ / path), "# Held\n") << path;
    EXPECT_EQ(history_rows(path), 1) << path;
  }
}

TEST_F(StagingTest, ManyStagesKeepTheNewestHundredHistoryRows) {
  enrol(kPage, "# A\n");
  enrol("notes/other.md", "# O\n");
  ASSERT_TRUE(stage(vault_.path(), "u1", "notes/other.md", "# O2\n", Json::object(), kKey).ok());
  for (int i = 1; i <= 101; ++i) {
    auto staged = stage_page("# A " + std::to_string(i) + "\n");
    ASSERT_TRUE(staged.ok()) << i;
  }
  const DocumentBundle last = stored();
  EXPECT_EQ(last.version, 101);
  EXPECT_EQ(last.pending->content, "# A 101\n");
  EXPECT_EQ(read_text(vault_ / kPage), "# A 101\n");
  EXPECT_EQ(history_rows(), 100);
  EXPECT_EQ(history_rows("notes/other.md"), 1);
  // The oldest row went: the first surviving row is the second stage's.
  EXPECT_EQ(raw_count(vault_.path(),
                      "SELECT COUNT(*) FROM document_bundle_history WHERE path='notes/a.md' AND payload LIKE "
                      "'%\"content\":\"# A 1\\n\"%'"),
            0);
}

TEST_F(StagingTest, RefusalsChangeNothing) {
  enrol(kPage, "# A\n");
  const std::string row_before = *stored().compact();

  struct Case {
    const char* name;
    std::string path;
    std::string actor;
    std::string text;
  };
  const Case cases[] = {
      {"another account", kPage, "u2", "authentication failed: The signed-in account changed."},
      {"no record", "notes/none.md", "u1", "other: Open the rich document before saving."},
  };
  for (const auto& c : cases) {
    auto staged = stage(vault_.path(), c.actor, c.path, "# B\n", Json::object(), kKey);
    ASSERT_FALSE(staged.ok()) << c.name;
    EXPECT_EQ(staged.error().display_text(), c.text) << c.name;
  }
  EXPECT_EQ(*stored().compact(), row_before);
  EXPECT_EQ(read_text(vault_ / kPage), "# A\n");
  EXPECT_EQ(raw_count(vault_.path(), "SELECT COUNT(*) FROM document_bundle_history"), 0);
  EXPECT_EQ(raw_count(vault_.path(), "SELECT COUNT(*) FROM document_bundles"), 1);
}

// Renames for real, then fails the folder flush: the crash window between a projection's rename
// and the record write that follows it.
class FailingFolderFlush : public platform::RealFileOps {
 public:
  Status<> sync_directory(const fs::path&) override { return fail("Input/output error (os error 5)"); }
};

// Writes, while the page is being renamed into place, another record into the page's row through a
// connection of its own, as another process of the same vault would.
class WritesTheRowDuringTheRename : public platform::RealFileOps {
 public:
  WritesTheRowDuringTheRename(fs::path vault, DocumentBundle other)
      : vault_(std::move(vault)), other_(std::move(other)) {}
  Status<> rename_replace(const fs::path& source, const fs::path& target) override {
    auto renamed = RealFileOps::rename_replace(source, target);
    auto connection = sqlite::Connection::open(vault_ / ".noteloom" / "document-bundles.db", 1000);
    EXPECT_TRUE(connection.ok() && persist(*connection, other_).ok());
    return renamed;
  }

 private:
  fs::path vault_;
  DocumentBundle other_;
};

TEST_F(StagingTest, TheProjectedHashIsRecordedWhateverAnotherWriterLeftInTheRow) {
  const DocumentBundle before = enrol(kPage, "# A\n");
  // Alone, the stage rewrites only the hash; the row then reads as the whole staged record.
  auto first = stage_page("# B\n");
  ASSERT_TRUE(first.ok()) << first.error().display_text();
  EXPECT_EQ(stored(), *first);
  EXPECT_EQ(first->disk_hash, sha256_hex("# B\n"));

  // Another writer's record in between, of the same length and with the same hash where the stage
  // left its own: the stage writes its own record whole all the same.
  DocumentBundle other = *first;
  other.pending->idempotency_key = "0000aaaa-7b4d-4e8f-a1b2-c3d4e5f60718";
  WritesTheRowDuringTheRename writer(vault_.path(), other);
  auto second = stage(vault_.path(), "u1", kPage, "# C\n", Json::object(), kKey, writer);
  ASSERT_TRUE(second.ok()) << second.error().display_text();
  EXPECT_EQ(second->disk_hash, sha256_hex("# C\n"));
  EXPECT_EQ(stored(), *second);
  EXPECT_EQ(read_text(vault_ / kPage), "# C\n");
}

TEST_F(StagingTest, APageHoldingTheWantedTextWithAnOldHashIsTakenAsProjected) {
  const DocumentBundle before = enrol(kPage, "# A\n");
  FailingFolderFlush failing;
  auto interrupted = stage(vault_.path(), "u1", kPage, "# B\n", Json::object(), kKey, failing);
  ASSERT_FALSE(interrupted.ok());
  EXPECT_EQ(interrupted.error().kind(), SyncErrorKind::kIo);
  const DocumentBundle left = stored();
  EXPECT_EQ(left.status, "pending");
  EXPECT_EQ(left.disk_hash, before.disk_hash);
  EXPECT_EQ(read_text(vault_ / kPage), "# B\n");

  // The next stage takes the page as the projection that landed, not as an outside edit.
  auto next = stage_page("# C\n");
  ASSERT_TRUE(next.ok()) << next.error().display_text();
  EXPECT_EQ(next->status, "pending");
  EXPECT_EQ(next->version, 2);
  EXPECT_EQ(read_text(vault_ / kPage), "# C\n");
  EXPECT_EQ(next->disk_hash, sha256_hex("# C\n"));
}

TEST_F(StagingTest, OnlyAnExactHashOfTheWantedTextCountsAsProjected) {
  struct Case {
    const char* name;
    std::optional<std::string> pending;  // the staged save left by the interrupted stage
    std::string page;
    std::string status;
  };
  // The accepted revision's text is "# R\n"; the record's diskHash names "# Old\n".
  const Case cases[] = {
      {"the staged text", "# P\n", "# P\n", "pending"},
      {"the revision text without a staged save", std::nullopt, "# R\n", "pending"},
      {"the revision text beside a staged save", "# P\n", "# R\n", "conflict"},
      {"the staged text with a trailing newline", "# P\n", "# P\n\n", "conflict"},
      {"the staged text in other line endings", "# P\n", "# P\r\n", "conflict"},
  };
  for (const auto& c : cases) {
    const std::string path = std::string("exact/") + std::to_string(&c - cases) + ".md";
    DocumentBundle record = enrol(path, c.page);
    record.revision["content"] = "# R\n";
    record.disk_hash = sha256_hex("# Old\n");
    if (c.pending) record.pending = PendingBundle{0, *c.pending, Json::object(), kKey};
    record.status = c.pending ? "pending" : "clean";
    store(record);

    auto staged = stage(vault_.path(), "u1", path, "# Next\n", Json::object(), kKey);
    ASSERT_TRUE(staged.ok()) << c.name << ": " << staged.error().display_text();
    EXPECT_EQ(staged->status, c.status) << c.name;
    EXPECT_EQ(read_text(vault_ / path), c.status == "pending" ? "# Next\n" : c.page) << c.name;
  }
}

}  // namespace
}  // namespace noteloom::sync::document_bundles
