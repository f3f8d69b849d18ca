// Kills a process with SIGKILL at each durable file operation of a first import install in turn
// (the folders of the path, the recovery file of a kept local page, the page projection), then
// runs the same reservation and install again in this process, as the import's retry would, and
// checks that the page holds the document (or the user's page, untouched), any recovery file that
// names the import is whole, the intent became exactly one receipt, and the record is settled.
//
// The install has no command of its own (the document import that reserves and installs comes
// with the document formats), so the killed process is a fork of this one that calls it directly.
// The child touches only a vault whose journal no connection of this process has opened, so no
// database handle crosses the fork.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "crash/file_op_stop.h"
#include "lib/bounded_json.h"
#include "lib/sha256_hex.h"
#include "support/file_text.h"
#include "support/temp_dir.h"
#include "sync/document_bundles/import_journal.h"
#include "sync/document_bundles/journal_store.h"

namespace noteloom::testing {
namespace {

namespace fs = std::filesystem;
namespace bundles = noteloom::sync::document_bundles;

constexpr const char* kActor = "user-1";
constexpr const char* kPath = "Imported/Deep folder/Report.md";
constexpr const char* kDocument = "2b3c4d5e-6f70-4182-93a4-b5c6d7e8f901";
constexpr const char* kRevision = "3c4d5e6f-7081-4293-a4b5-c6d7e8f90a1b";
constexpr const char* kLocal = "# Mine\n\nwritten while the import ran\n";
// More operations than an install makes: reaching it means the sweep missed its end.
constexpr std::uint64_t kMaxOperations = 40;

const std::string kContent = [] {
  std::string text = "# Report\n\n";
  for (int line = 0; line < 2000; ++line) text += "Converted line " + std::to_string(line) + "\n";
  return text;
}();

Json request_body() {
  return Json{{"format", "odt"},       {"inputHash", std::string(64, 'c')},
              {"path", kPath},         {"requestId", "crash-first-install"},
              {"sourceGeneration", 7}, {"sourceHash", std::string(64, 'd')}};
}

Json confirmed() {
  return Json{
      {"document", {{"id", kDocument}, {"ownerId", kActor}, {"path", kPath}, {"revisionId", kRevision}}},
      {"revision",
       {{"id", kRevision},
        {"documentId", kDocument},
        {"content", kContent},
        {"contentHash", sha256_hex(kContent)},
        {"metadata", Json::object()}}}};
}

// Reserves and installs in a child that kills itself at its `stop_at`th durable file operation;
// true when the child was killed there, false when it finished first. With `local_page`, the
// user's own page appears at the path between the reservation and the install.
bool install_killed_at(const fs::path& vault, std::uint64_t stop_at, bool local_page) {
  const pid_t child = ::fork();
  if (child == 0) {
    StoppingFileOps ops(stop_at, stop_process);
    auto reserved = bundles::reserve_import(vault, kActor, request_body());
    if (!reserved) std::_Exit(2);
    if (local_page) {
      fs::create_directories(vault / "Imported/Deep folder");
      write_text(vault / kPath, kLocal);
    }
    auto installed = bundles::install_import(vault, kActor, kPath, kDocument, kRevision, confirmed(), ops);
    std::_Exit(installed ? 0 : 3);
  }
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return true;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "at operation " << stop_at << ": " << status;
  return false;
}

long long count(const fs::path& vault, const char* table) {
  bundles::WriteLockGuard lock;
  auto connection = bundles::db(vault);
  auto stmt = connection->prepare(std::string("SELECT count(*) FROM ") + table);
  EXPECT_TRUE(stmt && stmt->step());
  return stmt->column_int64(0);
}

// Every recovery file of the import that is whole holds the local page; at least one is whole.
void expect_local_page_kept(const fs::path& vault, std::uint64_t stop_at) {
  int whole = 0;
  for (const auto& name : names_in(vault / ".noteloom/document-recovery")) {
    if (!name.starts_with(std::string("import-") + kDocument + "-")) continue;
    auto saved = parse_bounded_json(read_text(vault / ".noteloom/document-recovery" / name));
    if (!saved) continue;  // torn by the kill; the next install wrote another
    ++whole;
    EXPECT_EQ((*saved)["remote"]["localMarkdown"], kLocal) << "at operation " << stop_at;
  }
  EXPECT_GE(whole, 1) << "at operation " << stop_at;
}

void sweep(bool local_page) {
  std::uint64_t stop_at = 1;
  for (; stop_at < kMaxOperations; ++stop_at) {
    TempDir vault("import-crash");
    const bool killed = install_killed_at(vault.path(), stop_at, local_page);
    // The retry: the same reservation answers that this import is reserved or installed.
    auto reserved = bundles::reserve_import(vault.path(), kActor, request_body());
    if (!reserved) {
      ADD_FAILURE() << "at operation " << stop_at << ": " << reserved.error().display_text();
      return;
    }
    auto record = bundles::install_import(vault.path(), kActor, kPath, kDocument, kRevision, confirmed());
    if (!record) {
      ADD_FAILURE() << "at operation " << stop_at << ": " << record.error().display_text();
      return;
    }
    EXPECT_EQ(read_text(vault / kPath), local_page ? kLocal : kContent) << "at operation " << stop_at;
    EXPECT_EQ(record->status, local_page ? "conflict" : "clean") << "at operation " << stop_at;
    EXPECT_EQ(count(vault.path(), "document_import_receipts"), 1) << "at operation " << stop_at;
    EXPECT_EQ(count(vault.path(), "document_import_intents"), 0) << "at operation " << stop_at;
    if (local_page) expect_local_page_kept(vault.path(), stop_at);
    if (!killed || ::testing::Test::HasFailure()) break;
  }
  EXPECT_GT(stop_at, 2u) << "The install made fewer durable file operations than it writes files.";
  EXPECT_LT(stop_at, kMaxOperations) << "The sweep never reached the end of the install.";
}

TEST(CrashImportInstall, AFirstInstallKilledAtAnyFileOperationIsCompletedByItsRetry) { sweep(false); }

TEST(CrashImportInstall, AnInstallKeepingALocalPageKilledAnywhereKeepsItAndItsRecovery) { sweep(true); }

}  // namespace
}  // namespace noteloom::testing
