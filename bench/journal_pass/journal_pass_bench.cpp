// Measures the journal's cloud pass over clean records whose cloud revision has not changed (one
// GET each, no write) against a floor of the same GETs sent bare through the same client to the
// same loopback fake cloud, in the same run. Runs alternate (pass, floor, pass, floor ...) so that
// both see the same machine load.
//
// usage: journal_pass_bench [RECORDS] [RUNS]     (defaults 1000 and 7)
// Prints the median and best milliseconds of each, their ratio and the load average.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fake_cloud/document_service.h"
#include "fake_cloud/fake_cloud.h"
#include "lib/sha256_hex.h"
#include "sync/api/api_client.h"
#include "sync/document_bundles/cloud_pass.h"
#include "sync/document_bundles/journal_store.h"
#include "sync/sqlite/sqlite_connection.h"

namespace bundles = noteloom::sync::document_bundles;
namespace fs = std::filesystem;
using noteloom::Json;

namespace {

constexpr const char* kEmail = "bench@example.test";

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "failed: %s\n", what);
    std::exit(1);
  }
}

std::string document_id(int i) {
  char id[40];
  std::snprintf(id, sizeof id, "0b8f6c1e-2f3a-4a5b-9c7d-%012d", i);
  return id;
}

std::string page_text(int i) {
  return "# Page " + std::to_string(i) + "\n\n" + std::string(2000, static_cast<char>('a' + i % 26)) + "\n";
}

double elapsed_ms(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  const int records = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 7;
  const fs::path vault =
      fs::temp_directory_path() / ("noteloom-journal-pass-bench-" + std::to_string(::getpid()));
  fs::remove_all(vault);
  fs::create_directories(vault / "notes");

  noteloom::testing::FakeCloud cloud;
  const std::string actor = cloud.add_account({.email = kEmail, .password = "pw"});
  auto client =
      noteloom::sync::ApiClient::create(cloud.base_url(), cloud.issue_device_token(kEmail, "bench"));
  check(client.ok(), "client");

  std::vector<std::string> ids;
  {
    auto db = bundles::db(vault);
    check(db.ok(), "open journal");
    auto filled =
        noteloom::sync::sqlite::in_immediate_transaction(*db, [&]() -> noteloom::sync::sqlite::SyncStatus {
          for (int i = 0; i < records; ++i) {
            bundles::DocumentBundle record;
            record.actor_id = actor;
            record.owner_id = actor;
            record.document_id = document_id(i);
            record.path = "notes/page-" + std::to_string(i) + ".md";
            const std::string text = page_text(i);
            const Json answer =
                cloud.documents().add(kEmail, {.id = record.document_id,
                                               .path = record.path,
                                               .content = text,
                                               .metadata = Json{{"rich", {{"blocks", 12}, {"schema", 3}}}}});
            record.revision = answer["revision"];
            record.disk_hash = noteloom::sha256_hex(text);
            record.status = "clean";
            std::ofstream(vault / record.path, std::ios::binary) << text;
            ids.push_back(record.document_id);
            if (auto done = bundles::persist(*db, record); !done) return done;
          }
          return noteloom::Unit{};
        });
    check(filled.ok(), "fill journal");
  }

  std::vector<double> pass_ms;
  std::vector<double> floor_ms;
  for (int run = 0; run < runs; ++run) {
    auto start = std::chrono::steady_clock::now();
    auto lines = bundles::sync_all(vault, actor, *client);
    pass_ms.push_back(elapsed_ms(start));
    check(lines.ok() && lines->empty(), "a pass without lines");

    start = std::chrono::steady_clock::now();
    for (const std::string& id : ids) {
      auto reply = client->documents_request("GET", "/" + id, Json());
      check(reply.ok(), "bare GET");
    }
    floor_ms.push_back(elapsed_ms(start));
  }
  fs::remove_all(vault);

  std::printf("records: %d, runs: %d (alternating)\n", records, runs);
  std::printf("sync_all        median %8.1f ms  best %8.1f ms\n", median(pass_ms),
              *std::min_element(pass_ms.begin(), pass_ms.end()));
  std::printf("bare GET floor  median %8.1f ms  best %8.1f ms\n", median(floor_ms),
              *std::min_element(floor_ms.begin(), floor_ms.end()));
  std::printf("ratio (median)  %.2fx\n", median(pass_ms) / median(floor_ms));
  std::printf("load average    %s\n", load_average().c_str());
  return 0;
}
