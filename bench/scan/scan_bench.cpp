// Measures the sync engine's local scan on generated vaults of 10,000 and 100,000 pages plus one
// small binary attachment under _assets/ for every ten pages, against floors measured in the same
// run, alternating (scan, floor, scan, floor ...) so that both see the same machine load:
//
//   unchanged   a scan that finds nothing to do, against a walk that stats every entry without
//               following links and reads every record in one query;
//   first scan  a scan with an empty sync state (every file hashed and recorded), against
//               sha256sum over the same files in a child process (xargs over the file list).
//
// usage: scan_bench [WORK_DIR] [RUNS] [PAGES...]
//        (defaults /tmp/noteloom-scan-bench, 7, and the two sizes 10000 100000)
// The vaults are generated under WORK_DIR and removed at the end. Prints the median and best
// milliseconds, the ratios and the load average.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../vault_generator.h"
#include "scan_floor.h"
#include "sync/api/api_client.h"
#include "sync/engine/engine.h"
#include "sync/engine/sync_scope.h"
#include "sync/state/sync_state.h"

namespace fs = std::filesystem;
using noteloom::sync::Engine;
using noteloom::sync::SyncState;

namespace {

void check(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "failed: %s\n", what.c_str());
    std::exit(1);
  }
}

double elapsed_ms(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

struct Timings {
  std::vector<double> runs;
  double median() const {
    std::vector<double> sorted = runs;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
  }
  double best() const { return *std::min_element(runs.begin(), runs.end()); }
};

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// One attachment for every ten pages, ten to a folder, 512 bytes to 32 KiB of noise each.
void add_attachments(const fs::path& root, std::size_t pages) {
  noteloom::bench::VaultRandom rng(99);
  std::string bytes;
  for (std::size_t i = 0; i < pages / 10; ++i) {
    const fs::path folder = root / "_assets/files" / ("id-" + std::to_string(i / 10));
    if (i % 10 == 0) fs::create_directories(folder);
    bytes.resize(512 + rng.below(32 * 1024 - 512));
    for (char& c : bytes) c = static_cast<char>(rng.next());
    std::ofstream(folder / ("file-" + std::to_string(i) + ".bin"), std::ios::binary) << bytes;
  }
}

void remove_state(const fs::path& root) {
  for (const char* name : {"sync.db", "sync.db-wal", "sync.db-shm"}) fs::remove(root / ".noteloom" / name);
}

std::unique_ptr<Engine> make_engine(const fs::path& root, std::shared_ptr<SyncState> state) {
  auto client = noteloom::sync::ApiClient::create("http://127.0.0.1:1", "token");
  check(client.ok(), "client");
  return std::make_unique<Engine>(root, std::move(state), std::move(*client),
                                  noteloom::sync::keychain::ConnectionMetadata{});
}

struct SizeFigures {
  std::size_t pages = 0;
  std::size_t records = 0;
  Timings unchanged, floor, first, sha256sum;
};

SizeFigures measure(const fs::path& root, std::size_t pages, int runs) {
  SizeFigures out;
  out.pages = pages;
  std::printf("generating %zu pages ...\n", pages);
  std::fflush(stdout);
  noteloom::bench::generate_vault(root, pages);
  add_attachments(root, pages);
  // A vault's files are mostly older than the few seconds in which a file time is not yet kept in
  // a record; files this fresh would be hashed again by every scan.
  std::this_thread::sleep_for(std::chrono::milliseconds(noteloom::sync::kMtimeSettleMs));

  // The files the scan records, as the list sha256sum reads.
  const fs::path list = root.parent_path() / (root.filename().string() + ".list");
  {
    auto state = SyncState::open(root);
    check(state.ok(), "open state");
    check(make_engine(root, *state)->scan_local_changes().ok(), "scan");
    auto paths = (*state)->all_paths();
    check(paths.ok(), "paths");
    out.records = paths->size();
    std::ofstream names(list, std::ios::binary);
    for (const std::string& path : *paths) names << path << '\0';
  }
  const std::string sha_command =
      "cd '" + root.string() + "' && xargs -0 -a '" + list.string() + "' sha256sum > /dev/null";
  check(std::system(sha_command.c_str()) == 0, "sha256sum");  // warms the page cache for both

  for (int run = 0; run < runs; ++run) {
    remove_state(root);
    auto state = SyncState::open(root);
    check(state.ok(), "open state");
    auto engine = make_engine(root, *state);
    auto start = std::chrono::steady_clock::now();
    check(engine->scan_local_changes().ok(), "first scan");
    out.first.runs.push_back(elapsed_ms(start));

    start = std::chrono::steady_clock::now();
    check(std::system(sha_command.c_str()) == 0, "sha256sum");
    out.sha256sum.runs.push_back(elapsed_ms(start));
  }

  auto state = SyncState::open(root);
  check(state.ok(), "open state");
  auto engine = make_engine(root, *state);
  check(engine->scan_local_changes().ok(), "settling scan");
  for (int run = 0; run < runs; ++run) {
    auto start = std::chrono::steady_clock::now();
    check(engine->scan_local_changes().ok(), "unchanged scan");
    out.unchanged.runs.push_back(elapsed_ms(start));

    start = std::chrono::steady_clock::now();
    noteloom::bench::scan_floor_walk(root, **state);
    out.floor.runs.push_back(elapsed_ms(start));
  }
  fs::remove(list);
  return out;
}

void print_row(const char* label, const Timings& t) {
  std::printf("  %-22s median %9.1f ms   best %9.1f ms\n", label, t.median(), t.best());
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::path("/tmp/noteloom-scan-bench");
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  fs::remove_all(work);
  fs::create_directories(work);

  std::vector<std::size_t> page_counts;
  for (int i = 3; i < argc; ++i) page_counts.push_back(std::strtoull(argv[i], nullptr, 10));
  if (page_counts.empty()) page_counts = {10'000, 100'000};

  std::vector<SizeFigures> sizes;
  for (std::size_t pages : page_counts) {
    const fs::path root = work / ("vault-" + std::to_string(pages));
    sizes.push_back(measure(root, pages, runs));
    fs::remove_all(root);
  }
  fs::remove_all(work);

  for (const SizeFigures& s : sizes) {
    std::printf("%zu pages + %zu attachments, %zu records:\n", s.pages, s.pages / 10, s.records);
    print_row("unchanged scan", s.unchanged);
    print_row("floor (walk + records)", s.floor);
    print_row("first scan", s.first);
    print_row("sha256sum", s.sha256sum);
    std::printf("  unchanged / floor      %.2f (target <= 1.5)\n", s.unchanged.median() / s.floor.median());
    std::printf("  first / sha256sum      %.2f (target <= 1.3)\n", s.first.median() / s.sha256sum.median());
  }
  if (sizes.size() == 2) {
    std::printf("unchanged %zu / %zu %.2f (target <= 12 for ten times the pages)\n", sizes[1].pages,
                sizes[0].pages, sizes[1].unchanged.median() / sizes[0].unchanged.median());
  }
  std::printf("load average             %s\n", load_average().c_str());
  return 0;
}
