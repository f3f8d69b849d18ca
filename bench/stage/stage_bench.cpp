// Times the journal's stage of a rich save in process, against a floor measured in the same run.
//
// For each page size a vault holds one enrolled page; every iteration stages a new version of it
// (the Markdown and, where it fits the 200,000-byte metadata limit, a companion snapshot shaped
// like the rich editor's: ProseMirror JSON of the blocks, block ranges, comment anchors; the
// metadata in its compact text, as the stage command gets it from the IPC reader), then runs
// the floor: the same durable work without the journal's logic, one BEGIN IMMEDIATE transaction
// writing a record row and a history row of the staged record's size (WAL, synchronous=FULL),
// then an exclusive temporary file written whole, flushed, renamed over the page and the folder
// flushed. Stage and floor alternate, so a change of load touches both alike.
//
// usage: stage_bench [--iterations N] [--sizes 50000,200000,1000000]
//        stage_bench --emit DIR --size BYTES
//        stage_bench --json --size BYTES --iterations N --vault DIR --actor ID
//   The last two forms serve bench/stage/bridge.mjs: --emit writes the page ("page.md") and the two
//   saves ("save-1.json", "save-2.json": {markdown, metadata}) into DIR; --json stages into the
//   page "bench/page.md" that the bridge run enrolled in DIR and prints {"stage":[ms...],
//   "floor":[ms...]}.
//
// The table also gives the median processor time of stage and floor on the calling thread.
#include <fcntl.h>
#include <sqlite3.h>
#include <time.h>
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
#include "bench_page.h"
#include "lib/sha256_hex.h"
#include "sync/document_bundles/journal_store.h"
#include "sync/document_bundles/staging.h"

namespace bundles = noteloom::sync::document_bundles;
namespace fs = std::filesystem;
using noteloom::Json;
using noteloom::bench::check;
using noteloom::bench::elapsed_ms;
using noteloom::bench::load_average;
using noteloom::bench::quantile;

namespace {

constexpr const char* kPath = "bench/page.md";

// The calling thread's processor time in milliseconds: what a step costs without its waits for the
// disk, which other processes' writes stretch and shrink from one run to the next.
double thread_cpu_ms() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The floor's durable work, with SQLite and POSIX calls only.
class Floor {
 public:
  explicit Floor(const fs::path& dir) : dir_(dir) {
    fs::create_directories(dir_);
    check(sqlite3_open((dir_ / "floor.db").c_str(), &db_) == SQLITE_OK, "open floor database");
    exec("PRAGMA journal_mode=WAL;");
    exec("PRAGMA synchronous=FULL;");
    exec("CREATE TABLE IF NOT EXISTS rows(path TEXT PRIMARY KEY,actor TEXT NOT NULL,payload TEXT NOT NULL);");
    exec(
        "CREATE TABLE IF NOT EXISTS history(id INTEGER PRIMARY KEY AUTOINCREMENT,path TEXT NOT NULL,payload "
        "TEXT NOT NULL);");
  }
  ~Floor() { sqlite3_close(db_); }

  void run(const std::string& row, const std::string& page) {
    exec("BEGIN IMMEDIATE");
    insert("INSERT INTO history(path,payload) VALUES(?,?)", row);
    insert(
        "INSERT INTO rows(path,actor,payload) VALUES(?,'u',?) ON CONFLICT(path) DO UPDATE SET "
        "payload=excluded.payload",
        row);
    exec("COMMIT");
    const fs::path temporary = dir_ / (".floor-" + std::to_string(++serial_) + ".tmp");
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    check(fd >= 0, "create floor file");
    check(::write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size()), "write floor file");
    check(::fsync(fd) == 0, "flush floor file");
    ::close(fd);
    check(::rename(temporary.c_str(), (dir_ / "page.md").c_str()) == 0, "rename floor file");
    const int folder = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    check(folder >= 0 && ::fsync(folder) == 0, "flush floor folder");
    ::close(folder);
  }

 private:
  void exec(const char* sql) { check(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK, sql); }
  void insert(const char* sql, const std::string& payload) {
    sqlite3_stmt* stmt = nullptr;
    check(sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) == SQLITE_OK, sql);
    sqlite3_bind_text(stmt, 1, kPath, -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 2, payload.data(), static_cast<int>(payload.size()), SQLITE_STATIC);
    check(sqlite3_step(stmt) == SQLITE_DONE, sql);
    sqlite3_finalize(stmt);
  }

  fs::path dir_;
  sqlite3* db_ = nullptr;
  int serial_ = 0;
};

struct Samples {
  std::vector<double> stage;
  std::vector<double> floor;
  std::vector<double> stage_cpu;
  std::vector<double> floor_cpu;
  bool companion = false;
  std::size_t row_bytes = 0;
};

// Enrols the page of `bytes` in `vault` when it has no record yet (the bridge run enrols its own).
void enrol(const fs::path& vault, std::size_t bytes) {
  auto connection = bundles::db(vault);
  check(connection.ok(), "open journal");
  auto existing = bundles::read_row(*connection, kPath);
  check(existing.ok(), "read journal");
  if (*existing) return;
  const std::string text = bench_page::markdown(bytes, 0);
  fs::create_directories((vault / kPath).parent_path());
  std::ofstream(vault / kPath, std::ios::binary) << text;
  bundles::DocumentBundle record;
  record.actor_id = record.owner_id = "bench-user";
  record.document_id = bench_page::kDocumentId;
  record.path = kPath;
  record.revision = Json{{"id", "rev-1"}, {"content", text}, {"metadata", Json::object()}};
  record.disk_hash = noteloom::sha256_hex(text);
  record.status = "clean";
  check(bundles::persist(*connection, record).ok(), "enrol page");
}

Samples run(const fs::path& vault, const std::string& actor, std::size_t bytes, int iterations) {
  enrol(vault, bytes);
  Floor floor(vault.parent_path() / (vault.filename().string() + "-floor"));
  // Two versions prepared ahead, so that the timed part is the stage alone.
  const bench_page::Save saves[] = {bench_page::save(bytes, 1), bench_page::save(bytes, 2)};
  std::string metadata_texts[2];
  for (int n = 0; n < 2; ++n) {
    auto text = bundles::compact_metadata(saves[n].metadata);
    check(text.ok(), "write the metadata");
    metadata_texts[n] = std::move(*text);
  }
  Samples samples;
  samples.companion = saves[0].metadata.contains("rich");
  const int warm_up = 3;
  for (int i = 0; i < warm_up + iterations; ++i) {
    const auto& save = saves[i % 2];
    const std::string key = bench_page::key(i);
    auto start = std::chrono::steady_clock::now();
    double cpu = thread_cpu_ms();
    auto staged = bundles::stage_record(vault, actor, kPath, save.markdown,
                                        bundles::CompactMetadata{metadata_texts[i % 2]}, key);
    const double stage_ms = elapsed_ms(start);
    const double stage_cpu_ms = thread_cpu_ms() - cpu;
    check(staged.ok(), staged.ok() ? "" : staged.error().display_text());
    check(staged->status == "pending", "staged as pending");
    const std::string row = std::move(staged->compact);
    samples.row_bytes = row.size();

    start = std::chrono::steady_clock::now();
    cpu = thread_cpu_ms();
    floor.run(row, save.markdown);
    const double floor_ms = elapsed_ms(start);
    const double floor_cpu_ms = thread_cpu_ms() - cpu;
    if (i < warm_up) continue;
    samples.stage.push_back(stage_ms);
    samples.floor.push_back(floor_ms);
    samples.stage_cpu.push_back(stage_cpu_ms);
    samples.floor_cpu.push_back(floor_cpu_ms);
  }
  return samples;
}

std::vector<std::size_t> parse_sizes(const std::string& text) {
  std::vector<std::size_t> sizes;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t comma = text.find(',', start);
    sizes.push_back(std::stoul(text.substr(start, comma - start)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return sizes;
}

}  // namespace

int main(int argc, char** argv) {
  int iterations = 40;
  std::vector<std::size_t> sizes = {50'000, 200'000, 1'000'000};
  bool json = false;
  fs::path given_vault;
  fs::path emit_dir;
  std::string actor = "bench-user";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--iterations" && has_value) {
      iterations = std::atoi(argv[++i]);
    } else if ((arg == "--sizes" || arg == "--size") && has_value) {
      sizes = parse_sizes(argv[++i]);
    } else if (arg == "--vault" && has_value) {
      given_vault = argv[++i];
    } else if (arg == "--actor" && has_value) {
      actor = argv[++i];
    } else if (arg == "--emit" && has_value) {
      emit_dir = argv[++i];
    } else if (arg == "--json") {
      json = true;
    } else {
      std::fprintf(stderr,
                   "usage: stage_bench [--iterations N] [--sizes A,B,C] | --emit DIR --size N | --json "
                   "--size N --iterations N --vault DIR --actor ID\n");
      return 2;
    }
  }

  if (!emit_dir.empty()) {
    check(sizes.size() == 1, "--emit needs one --size");
    fs::create_directories(emit_dir);
    std::ofstream(emit_dir / "page.md", std::ios::binary) << bench_page::markdown(sizes[0], 0);
    for (int variant : {1, 2}) {
      const bench_page::Save save = bench_page::save(sizes[0], variant);
      std::ofstream(emit_dir / ("save-" + std::to_string(variant) + ".json"), std::ios::binary)
          << Json{{"markdown", save.markdown}, {"metadata", save.metadata}}.dump();
    }
    return 0;
  }

  if (json) {
    check(!given_vault.empty() && sizes.size() == 1, "--json needs --vault and one --size");
    const Samples samples = run(given_vault, actor, sizes[0], iterations);
    std::printf("%s\n", Json{{"stage", samples.stage}, {"floor", samples.floor}}.dump().c_str());
    return 0;
  }

  const fs::path work = fs::temp_directory_path() / ("noteloom-stage-bench-" + std::to_string(::getpid()));
  std::printf("stage in process against its floor, %d iterations each, load average %s\n", iterations,
              load_average().c_str());
  std::printf("%-9s %-10s %10s %10s %10s %10s %7s %10s %10s\n", "page", "companion", "stage p50", "stage p95",
              "floor p50", "floor p95", "ratio", "cpu stage", "cpu floor");
  for (std::size_t bytes : sizes) {
    const fs::path vault = work / ("vault-" + std::to_string(bytes));
    const Samples samples = run(vault, actor, bytes, iterations);
    const double stage_median = quantile(samples.stage, 0.5);
    const double floor_median = quantile(samples.floor, 0.5);
    std::printf(
        "%-9zu %-10s %8.2fms %8.2fms %8.2fms %8.2fms %6.2fx %8.2fms %8.2fms   (record row %zu bytes)\n",
        bytes, samples.companion ? "yes" : "too large", stage_median, quantile(samples.stage, 0.95),
        floor_median, quantile(samples.floor, 0.95), stage_median / floor_median,
        quantile(samples.stage_cpu, 0.5), quantile(samples.floor_cpu, 0.5), samples.row_bytes);
  }
  std::printf("load average after: %s\n", load_average().c_str());
  fs::remove_all(work);
  return 0;
}
