// Measures the journal's protection test on a vault with 1,000 journal records: the cost of a
// full read of the journal (what every call would pay without the cache) against a call while the
// journal has not changed, and a call right after another connection committed.
//
// usage: protected_bench [RECORDS] [CALLS]     (defaults 1000 and 2000)
// Prints one line per measurement: name, calls, microseconds per call.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "sync/document_bundles/journal_store.h"
#include "sync/document_bundles/write_guard.h"

namespace bundles = noteloom::sync::document_bundles;
namespace fs = std::filesystem;

namespace {

bundles::DocumentBundle record(int i) {
  bundles::DocumentBundle b;
  b.actor_id = "user-1";
  b.owner_id = "user-1";
  b.document_id = "0b8f6c1e-2f3a-4a5b-9c7d-" + std::to_string(100000000000 + i);
  b.path = "folder-" + std::to_string(i % 40) + "/page-" + std::to_string(i) + ".md";
  b.revision = noteloom::Json{{"id", "rev-" + std::to_string(i)},
                              {"content", std::string(600, 'x')},
                              {"metadata", {{"rich", {{"blocks", 12}, {"schema", 3}}}}}};
  b.version = i;
  b.disk_hash = std::string(64, 'a');
  b.acknowledged_revision_ids = {"rev-a", "rev-b", "rev-c"};
  b.status = "clean";
  return b;
}

template <typename Fn>
void measure(const char* name, int calls, Fn fn) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) fn(i);
  const double micros =
      std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  std::printf("%-34s %6d calls  %10.1f us/call\n", name, calls, micros / calls);
}

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "failed: %s\n", what);
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int records = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int calls = argc > 2 ? std::atoi(argv[2]) : 2000;
  const fs::path vault =
      fs::temp_directory_path() / ("noteloom-protected-bench-" + std::to_string(::getpid()));
  fs::remove_all(vault);
  fs::create_directories(vault);

  {
    auto db = bundles::db(vault);
    check(db.ok(), "open journal");
    auto filled =
        noteloom::sync::sqlite::in_immediate_transaction(*db, [&]() -> noteloom::sync::sqlite::SyncStatus {
          for (int i = 0; i < records; ++i) {
            if (auto done = bundles::persist(*db, record(i)); !done) return done;
          }
          return noteloom::Unit{};
        });
    check(filled.ok(), "fill journal");
  }
  std::printf("journal records: %d\n", records);

  measure("full journal read (uncached cost)", std::max(1, calls / 20), [&](int) {
    auto all = bundles::list(vault);
    check(all.ok() && static_cast<int>(all->size()) == records, "list");
  });
  measure("is_protected, journal unchanged", calls, [&](int i) {
    auto answer = bundles::is_protected(vault, i % 2 ? "folder-3" : "elsewhere/none.md");
    check(answer.ok() && *answer == (i % 2 == 1), "is_protected");
  });
  auto connection = bundles::db(vault);
  check(connection.ok(), "writer connection");
  measure("is_protected after a commit", std::max(1, calls / 20), [&](int i) {
    // A real change: rewriting identical bytes commits nothing SQLite would count.
    auto changed = record(i % records);
    changed.version += records + i;
    auto touched = bundles::persist(*connection, changed);
    check(touched.ok(), "persist");
    auto answer = bundles::is_protected(vault, "folder-3");
    check(answer.ok() && *answer, "is_protected after commit");
  });

  fs::remove_all(vault);
  return 0;
}
