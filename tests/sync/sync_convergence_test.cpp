// The shared convergence checks: a vault in step with the fake cloud passes them, and each kind of
// damage is named.
#include "support/sync_convergence.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace noteloom::testing {
namespace {

namespace fs = std::filesystem;
using sync::document_bundles::DocumentBundle;

constexpr const char* kEmail = "ada@example.test";

class Convergence : public ::testing::Test {
 protected:
  void SetUp() override {
    cloud_.add_account({.email = kEmail, .password = "pw"});
    token_ = cloud_.issue_device_token(kEmail, "checker");
    cloud_.add_page(kEmail, {.path = "notes/a.md", .content = "# A cloud\n"});
    cloud_.add_file(kEmail, "_assets/x.png", "PNG");
    put("notes/a.md", "# A cloud\n");
    put("_assets/x.png", "PNG");
    put("notes/a.conflict-dev-7-3.md", "# A local\n");
    history_.produced["notes/a.md"] = {"# A cloud\n", "# A local\n"};
    history_.produced["_assets/x.png"] = {"PNG"};
    history_.last_local["notes/a.md"] = "# A local\n";
  }

  void put(const std::string& path, const std::string& text) {
    fs::create_directories((vault_.path() / path).parent_path());
    write_text(vault_.path() / path, text);
  }

  void journal(const std::string& path, const std::string& disk_hash, const std::string& status) {
    auto db = sync::document_bundles::db(vault_.path());
    ASSERT_TRUE(db.ok());
    DocumentBundle record;
    record.actor_id = record.owner_id = "user-1";
    record.path = path;
    record.disk_hash = disk_hash;
    record.status = status;
    ASSERT_TRUE(sync::document_bundles::persist(*db, record).ok());
  }

  std::vector<std::string> breaches() {
    return convergence::check_all(vault_.path(), cloud_, kEmail, token_, history_);
  }

  TempDir vault_{"convergence"};
  FakeCloud cloud_;
  std::string token_;
  convergence::History history_;
};

TEST_F(Convergence, AVaultInStepWithItsConflictCopyPasses) {
  EXPECT_EQ(breaches(), std::vector<std::string>{});
}

TEST_F(Convergence, ALocalTextTheCloudAcceptedNeedsNoCopy) {
  fs::remove(vault_.path() / "notes/a.conflict-dev-7-3.md");
  cloud_.add_page(kEmail, {.path = "notes/a.md", .content = "# A local\n"}, "dev-7");
  cloud_.add_page(kEmail, {.path = "notes/a.md", .content = "# A cloud\n"});
  EXPECT_EQ(breaches(), std::vector<std::string>{});
}

TEST_F(Convergence, CopyNamesLeadBackToTheirPage) {
  EXPECT_EQ(convergence::copy_origins("notes/a.conflict-dev-7-3.md"),
            (std::vector<std::string>{"notes/a.md", "notes/a"}));
  EXPECT_EQ(convergence::copy_origins("notes/a.conflict-dev-7-3-2.md"),
            (std::vector<std::string>{"notes/a.md", "notes/a"}));
  EXPECT_EQ(convergence::copy_origins("_assets/p.conflict-d-1.png"),
            (std::vector<std::string>{"_assets/p.png", "_assets/p"}));
  EXPECT_TRUE(convergence::copy_origins("notes/a.md").empty());
}

TEST_F(Convergence, EachKindOfDamageIsNamed) {
  struct Case {
    const char* name;
    std::function<void()> damage;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"torn page",
       [&] { put("notes/a.md", "# A cl"); },
       {"notes/a.md holds 6 bytes that no writer produced for it (torn or foreign).",
        "notes/a.md differs between the vault and the cloud (" + sha256_hex("# A cl").substr(0, 12) +
            " here, " + sha256_hex("# A cloud\n").substr(0, 12) + " there)."}},
      {"foreign copy",
       [&] { put("notes/a.conflict-dev-7-3.md", "# A loc"); },
       {"The conflict copy notes/a.conflict-dev-7-3.md holds 7 bytes that no writer produced for its page.",
        "The last local text of notes/a.md (10 bytes) never reached the cloud and is neither the page nor a "
        "conflict copy."}},
      {"lost text",
       [&] { fs::remove(vault_.path() / "notes/a.conflict-dev-7-3.md"); },
       {"The last local text of notes/a.md (10 bytes) never reached the cloud and is neither the page nor a "
        "conflict copy."}},
      {"vault only",
       [&] {
         put("b.md", "B");
         history_.produced["b.md"] = {"B"};
       },
       {"b.md is in the vault but not in the cloud."}},
      {"cloud only",
       [&] { fs::remove(vault_.path() / "_assets/x.png"); },
       {"_assets/x.png is in the cloud but not in the vault."}},
      {"journal behind its page",
       [&] {
         put("r.md", "R");
         history_.produced["r.md"] = {"R"};
         journal("r.md", sha256_hex("old"), "clean");
       },
       {"The journal record of r.md (\"clean\") has a diskHash that does not match the page's bytes."}},
      {"journal without its page",
       [&] { journal("gone.md", sha256_hex("old"), "pending"); },
       {"The journal record of gone.md (\"pending\") has no page file."}},
      {"journal in conflict or trashed",
       [&] {
         put("r.md", "R");
         history_.produced["r.md"] = {"R"};
         journal("r.md", sha256_hex("old"), "conflict");
         journal("t.md", sha256_hex("old"), "trashed");
       },
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cloud_.reset();
    fs::remove_all(vault_.path());
    fs::create_directories(vault_.path());
    SetUp();
    c.damage();
    EXPECT_EQ(breaches(), c.expected);
  }
}

TEST_F(Convergence, ADamagedDatabaseFailsItsIntegrityCheck) {
  fs::create_directories(vault_.path() / ".noteloom");
  write_text(vault_.path() / ".noteloom" / "sync.db",
             std::string("SQLite format 3") + '\0' + std::string(200, 'x'));
  const auto found = convergence::check_databases(vault_.path());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(found[0].starts_with("sync.db ")) << found[0];
}

}  // namespace
}  // namespace noteloom::testing
