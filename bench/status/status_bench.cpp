// Times document_bundle_status, the record read the rich editor makes every 2 seconds for each
// open rich page, against a floor measured in the same run.
//
// A vault linked to an in-process fake cloud account holds a journal of RECORDS records (default
// 1,000), each a rich page's record with a few kilobytes of Markdown and metadata. Each iteration
// runs the command's handler on the calling thread, exactly as the dispatcher's worker runs it
// (session check, record read, reply text), then the floor: opening the journal database with
// plain SQLite calls, reading the row of the same page and closing it again. Command and floor
// alternate over pages spread through the journal, so a change of load touches both alike.
//
// usage: status_bench [--records N] [--iterations N]
//        status_bench --seed DIR --actor ID [--records N]
//        status_bench --floor DIR [--iterations N]
//   The last two forms serve bench/status/bridge.mjs: --seed writes the records into the journal
//   of the vault DIR for the account ID (pages "bench/p{n}.md"); --floor times the floor on that
//   vault's journal and prints {"floor":[ms...]}.
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../measure.h"
#include "fake_cloud/fake_cloud.h"
#include "lib/command.h"
#include "lib/command_args.h"
#include "lib/sha256_hex.h"
#include "support/fake_app.h"
#include "sync/credentials/credential_store.h"
#include "sync/document_bundles/journal_store.h"
#include "sync/session/session_slot.h"
#include "sync/sqlite/sqlite_connection.h"

namespace bundles = noteloom::sync::document_bundles;
namespace fs = std::filesystem;
using noteloom::Json;
using noteloom::bench::check;
using noteloom::bench::elapsed_ms;
using noteloom::bench::load_average;
using noteloom::bench::quantile;

namespace {

constexpr const char* kEmail = "bench@example.test";

std::string page_path(int i) { return "bench/p" + std::to_string(i) + ".md"; }

// A clean record as a rich page that was edited for a while has it.
bundles::DocumentBundle record(const std::string& actor, int i) {
  char id[40];
  std::snprintf(id, sizeof id, "0b8f6c1e-2f3a-4a5b-9c7d-%012d", i);
  std::string text = "# Page " + std::to_string(i) + "\n\n";
  for (int line = 0; line < 40; ++line) text += "Line " + std::to_string(line) + " of a rich page's text.\n";
  bundles::DocumentBundle b;
  b.actor_id = b.owner_id = actor;
  b.document_id = id;
  b.path = page_path(i);
  b.revision = Json{{"id", "rev-" + std::to_string(i)},
                    {"number", 12},
                    {"documentId", id},
                    {"content", text},
                    {"contentHash", noteloom::sha256_hex(text)},
                    {"metadata", {{"title", "Page " + std::to_string(i)}, {"tags", {"bench", "status"}}}}};
  b.version = 12;
  b.disk_hash = noteloom::sha256_hex(text);
  for (int n = 0; n < 8; ++n)
    b.acknowledged_revision_ids.push_back("rev-" + std::to_string(i) + "-" + std::to_string(n));
  b.status = "clean";
  return b;
}

void seed(const fs::path& vault, const std::string& actor, int records) {
  auto connection = bundles::db(vault);
  check(connection.ok(), "open journal");
  auto seeded = noteloom::sync::sqlite::in_immediate_transaction(
      *connection, [&]() -> noteloom::sync::sqlite::SyncStatus {
        for (int i = 0; i < records; ++i) {
          if (auto done = bundles::persist(*connection, record(actor, i)); !done) return done;
        }
        return noteloom::Unit{};
      });
  check(seeded.ok(), "seed journal");
}

// The floor: open the journal, read one row's payload, close.
std::size_t floor_read(const fs::path& vault, const std::string& path) {
  sqlite3* db = nullptr;
  const fs::path file = vault / ".noteloom" / "document-bundles.db";
  check(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK, "open floor");
  sqlite3_stmt* stmt = nullptr;
  check(sqlite3_prepare_v2(db, "SELECT payload FROM document_bundles WHERE path=?", -1, &stmt, nullptr) ==
            SQLITE_OK,
        "prepare floor");
  sqlite3_bind_text(stmt, 1, path.data(), static_cast<int>(path.size()), SQLITE_STATIC);
  check(sqlite3_step(stmt) == SQLITE_ROW, "read floor row");
  const std::string payload(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                            static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0)));
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return payload.size();
}

// The page of iteration `i`: a stride through the journal, so reads do not sit on one page.
int page_of(int i, int records) { return static_cast<int>((static_cast<long long>(i) * 397) % records); }

int run_in_process(int records, int iterations) {
  const fs::path work = fs::temp_directory_path() / ("noteloom-status-bench-" + std::to_string(::getpid()));
  const fs::path vault = work / "vault";
  fs::create_directories(vault);
  ::setenv("NOTELOOM_DATA_DIR", (work / "data").c_str(), 1);
  ::setenv("HOME", work.c_str(), 1);

  noteloom::testing::FakeCloud cloud;
  const std::string actor = cloud.add_account({.email = kEmail, .password = "pw"});
  const std::string token = cloud.issue_device_token(kEmail, "bench-device");
  check(noteloom::sync::keychain::store_connection(token,
                                                   {cloud.base_url(), actor, kEmail, "bench-device", "Bench"})
            .ok(),
        "store connection");
  noteloom::testing::FakeApp app;
  auto session = noteloom::sync::build_session(vault.string(), app, noteloom::sync::LiveStart::kNotYet);
  check(session.ok(), "build session");
  noteloom::sync::install_session(*session);
  seed(vault, actor, records);

  const noteloom::CommandDefinition* status =
      noteloom::CommandTable::builtin().find("document_bundle_status");
  check(status != nullptr, "document_bundle_status is registered");
  const noteloom::CallerContext caller{"main", &app};
  std::vector<double> command_ms, floor_ms;
  const int warm_up = 20;
  for (int i = 0; i < warm_up + iterations; ++i) {
    const std::string path = page_path(page_of(i, records));
    const noteloom::CommandArgs args(
        "document_bundle_status",
        Json{{"vaultPath", vault.string()}, {"expectedActor", actor}, {"path", path}});
    auto start = std::chrono::steady_clock::now();
    auto reply = status->handler(noteloom::CommandCall(args, caller));
    const double command = elapsed_ms(start);
    check(reply.ok(), reply.ok() ? "" : reply.error());
    start = std::chrono::steady_clock::now();
    floor_read(vault, path);
    const double floor = elapsed_ms(start);
    if (i < warm_up) continue;
    command_ms.push_back(command);
    floor_ms.push_back(floor);
  }
  noteloom::sync::take_session_and_stop();

  std::printf("document_bundle_status in process, journal of %d records, %d calls, load average %s\n",
              records, iterations, load_average().c_str());
  std::printf("command  median %7.3f ms   p95 %7.3f ms\n", quantile(command_ms, 0.5),
              quantile(command_ms, 0.95));
  std::printf("floor    median %7.3f ms   p95 %7.3f ms\n", quantile(floor_ms, 0.5), quantile(floor_ms, 0.95));
  std::printf("command / floor %.2fx (median)\n", quantile(command_ms, 0.5) / quantile(floor_ms, 0.5));
  std::printf("load average after: %s\n", load_average().c_str());
  fs::remove_all(work);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int records = 1000;
  int iterations = 2000;
  fs::path seed_vault, floor_vault;
  std::string actor;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--records" && has_value) {
      records = std::atoi(argv[++i]);
    } else if (arg == "--iterations" && has_value) {
      iterations = std::atoi(argv[++i]);
    } else if (arg == "--seed" && has_value) {
      seed_vault = argv[++i];
    } else if (arg == "--floor" && has_value) {
      floor_vault = argv[++i];
    } else if (arg == "--actor" && has_value) {
      actor = argv[++i];
    } else {
      std::fprintf(
          stderr,
          "usage: status_bench [--records N] [--iterations N] | --seed DIR --actor ID [--records N] | "
          "--floor DIR [--iterations N] [--records N]\n");
      return 2;
    }
  }
  check(records > 0 && iterations > 0, "records and iterations above 0");
  if (!seed_vault.empty()) {
    check(!actor.empty(), "--seed needs --actor");
    seed(seed_vault, actor, records);
    return 0;
  }
  if (!floor_vault.empty()) {
    std::vector<double> floor_ms;
    for (int i = 0; i < iterations; ++i) {
      const auto start = std::chrono::steady_clock::now();
      floor_read(floor_vault, page_path(page_of(i, records)));
      floor_ms.push_back(elapsed_ms(start));
    }
    std::printf("%s\n", Json{{"floor", floor_ms}}.dump().c_str());
    return 0;
  }
  return run_in_process(records, iterations);
}
