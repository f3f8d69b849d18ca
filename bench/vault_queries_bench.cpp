// Times every whole-vault query in-process on generated vaults of 1,000, 10,000 and 100,000 pages
// (median of several warm runs), beside two references measured in the same run: the floor
// (reading every page's bytes in parallel and nothing else) and `rg -i -F -c` over the same vault
// for the search word (with `grep -r -i -F -c` as a second reference when ripgrep is missing).
//
// Each figure is the median wall time and, beside it, the median CPU time of the process (which
// a busy machine distorts less) and the page faults it took (fresh memory touched; costly on a
// virtual machine). --threads N runs the floor and the queries on N threads.
//
// Each query is timed as its command runs it, up to the reply: the records of a large result
// (page metadata, graph nodes) are freed on the scan threads, as the commands free them. The rows
// "+ reply text" go on to the text the bridge sends (the reply written as JSON text in parts, one
// per run of records on the thread that wrote it, and wrapped in its envelope without joining
// them); "+ window reply text" go on to that text joined in one block, which is what the window
// hands the web view.
//
// The floor drifts while the queries run (by 15 % on a shared machine), so each query's runs are
// also interleaved with runs of the floor, one of each per round (the floor first in even rounds,
// second in odd ones): the columns "round wall / floor" and "round CPU / floor" are the medians
// of those per-round ratios, the steadier figures to compare. The other columns compare medians
// of the query's runs and of the floor's runs measured before the queries.
//
// --only NAME times that query alone, without the interleaved floor runs, and skips the
// references (for a profiler).
//
// Opening the vault (`open_vault`) has a table of its own: the folder tree up to its reply text,
// beside `rg --files` over the same folder, which lists every visible file and reads none, as the
// tree does. The two are timed in interleaved runs.
//
//   vault_queries_bench [--dir /tmp/noteloom-bench] [--runs 5] [--threads N] [--only NAME] [1000 10000
//   100000]
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "lib/allocator_tuning.h"
#include "lib/reply_text.h"
#include "vault/folder_tree.h"
#include "vault/queries/backlinks.h"
#include "vault/queries/link_graph.h"
#include "vault/queries/page_metadata.h"
#include "vault/queries/page_search.h"
#include "vault/queries/property_registry.h"
#include "vault/queries/vault_stats.h"
#include "vault/queries/vault_walk.h"
#include "vault_generator.h"

namespace fs = std::filesystem;
using namespace noteloom;
using namespace noteloom::vault;

namespace {

struct Timing {
  double wall_ms;
  double cpu_ms;  // this process and the children it waited for
  double faults;  // page faults of this process (fresh memory touched), not of the children
};

double faults_now() {
  struct rusage self {};
  ::getrusage(RUSAGE_SELF, &self);
  return static_cast<double>(self.ru_minflt + self.ru_majflt);
}

double cpu_now_ms() {
  struct rusage self {
  }, children{};
  ::getrusage(RUSAGE_SELF, &self);
  ::getrusage(RUSAGE_CHILDREN, &children);
  const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return ms(self.ru_utime) + ms(self.ru_stime) + ms(children.ru_utime) + ms(children.ru_stime);
}

Timing median_ms(int runs, const std::function<void()>& fn) {
  fn();  // warm
  std::vector<double> walls, cpus, faults;
  for (int i = 0; i < runs; ++i) {
    const double faults_start = faults_now();
    const double cpu_start = cpu_now_ms();
    const auto start = std::chrono::steady_clock::now();
    fn();
    walls.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    cpus.push_back(cpu_now_ms() - cpu_start);
    faults.push_back(faults_now() - faults_start);
  }
  std::sort(walls.begin(), walls.end());
  std::sort(cpus.begin(), cpus.end());
  std::sort(faults.begin(), faults.end());
  return {walls[walls.size() / 2], cpus[cpus.size() / 2], faults[faults.size() / 2]};
}

bool have_program(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

struct Row {
  std::string name;
  Timing t;
  double round_wall_ratio;  // median of the per-round query / floor ratios; < 0 when not measured
  double round_cpu_ratio;
};

// One run of `fn`, measured as median_ms measures each run.
Timing time_once(const std::function<void()>& fn) {
  const double faults_start = faults_now();
  const double cpu_start = cpu_now_ms();
  const auto start = std::chrono::steady_clock::now();
  fn();
  return {std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
          cpu_now_ms() - cpu_start, faults_now() - faults_start};
}

Timing median_of(const std::vector<Timing>& all) {
  std::vector<double> walls, cpus, faults;
  for (const Timing& t : all) {
    walls.push_back(t.wall_ms);
    cpus.push_back(t.cpu_ms);
    faults.push_back(t.faults);
  }
  std::sort(walls.begin(), walls.end());
  std::sort(cpus.begin(), cpus.end());
  std::sort(faults.begin(), faults.end());
  return {walls[walls.size() / 2], cpus[cpus.size() / 2], faults[faults.size() / 2]};
}

double median_value(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Runs of `query` interleaved with runs of `floor`, one of each per round and alternating which
// goes first, so that both see the same load: the median of the query's runs beside the medians
// of the per-round ratios.
Row interleaved_with_floor(const std::string& name, int runs, const std::function<void()>& query,
                           const std::function<void()>& floor) {
  query();  // warm
  std::vector<Timing> query_runs;
  std::vector<double> wall_ratios, cpu_ratios;
  for (int round = 0; round < runs; ++round) {
    Timing floor_run{}, query_run{};
    if (round % 2 == 0) {
      floor_run = time_once(floor);
      query_run = time_once(query);
    } else {
      query_run = time_once(query);
      floor_run = time_once(floor);
    }
    query_runs.push_back(query_run);
    wall_ratios.push_back(query_run.wall_ms / floor_run.wall_ms);
    cpu_ratios.push_back(query_run.cpu_ms / floor_run.cpu_ms);
  }
  return {name, median_of(query_runs), median_value(wall_ratios), median_value(cpu_ratios)};
}

// `open_vault` as its command runs it, up to the bridge's reply text, and `rg --files` over the
// same folder, alternating run by run so that both see the same load.
void print_open_vault(const fs::path& vault, int runs, bool have_rg) {
  const auto open_vault = [&] {
    auto text = open_vault_json_text(vault);
    (void)reply_envelope_text(CommandReply(prepared_json({std::move(*text)})));
  };
  const std::string rg_files = "rg --files '" + vault.string() + "' >/dev/null";
  const auto rg = [&] { (void)std::system(rg_files.c_str()); };
  open_vault();  // warm
  if (have_rg) rg();
  std::vector<Timing> tree_runs, rg_runs;
  for (int i = 0; i < runs; ++i) {
    tree_runs.push_back(time_once(open_vault));
    if (have_rg) rg_runs.push_back(time_once(rg));
  }
  const Timing tree = median_of(tree_runs);
  std::printf(
      "\n| open_vault, interleaved with rg --files (which lists every visible file and reads none) | wall ms "
      "| wall / rg | CPU ms | CPU / rg | page faults |\n|---|---:|---:|---:|---:|---:|\n");
  if (!have_rg) {
    std::printf("| open_vault + reply text | %.1f |  | %.1f |  | %.0f |\n", tree.wall_ms, tree.cpu_ms,
                tree.faults);
    return;
  }
  const Timing floor = median_of(rg_runs);
  std::printf("| rg --files | %.1f | 1.00 | %.1f | 1.00 | %.0f |\n", floor.wall_ms, floor.cpu_ms,
              floor.faults);
  std::printf("| open_vault + reply text | %.1f | %.2f | %.1f | %.2f | %.0f |\n", tree.wall_ms,
              tree.wall_ms / floor.wall_ms, tree.cpu_ms, tree.cpu_ms / floor.cpu_ms, tree.faults);
}

}  // namespace

int main(int argc, char** argv) {
  tune_allocator();
  fs::path dir = "/tmp/noteloom-bench";
  int runs = 5;
  ScanThreads scan_threads{};
  std::vector<std::size_t> sizes;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--dir" && i + 1 < argc) {
      dir = argv[++i];
    } else if (arg == "--threads" && i + 1 < argc) {
      scan_threads.count = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
    } else if (arg == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else if (arg == "--help" || arg == "-h") {
      std::printf(
          "usage: vault_queries_bench [--dir DIR] [--runs N] [--threads N] [--only QUERY] [PAGES...]\n"
          "Generates vaults of PAGES pages under DIR (default /tmp/noteloom-bench, sizes 1000 10000 100000)\n"
          "once, then prints the median of N warm runs of every query beside the read floor and rg.\n"
          "--only QUERY times that query alone, without the references.\n");
      return 0;
    } else if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      sizes.push_back(std::strtoull(arg.c_str(), nullptr, 10));
    }
  }
  if (sizes.empty()) sizes = {1000, 10000, 100000};
  const bool have_rg = have_program("rg");
  const unsigned threads = resolve_thread_count(scan_threads);
  std::printf("threads: %u, runs: %d (median of warm runs), search word: %s\n", threads, runs,
              bench::kSearchWord);

  for (const std::size_t size : sizes) {
    const fs::path vault = dir / ("vault-" + std::to_string(size));
    const fs::path stamp = vault / ".noteloom-bench-v1";
    if (!fs::exists(stamp)) {
      fs::remove_all(vault);
      const auto start = std::chrono::steady_clock::now();
      bench::generate_vault(vault, size);
      std::ofstream(stamp) << "generated\n";
      std::printf("generated %zu pages in %.1f s\n", size,
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    // The floor: every ".md" file's bytes read in parallel, paths known beforehand.
    std::vector<std::string> files;
    std::uint64_t bytes = 0;
    for (auto it = fs::recursive_directory_iterator(vault); it != fs::recursive_directory_iterator(); ++it) {
      if (it->is_regular_file() && it->path().extension() == ".md") {
        files.push_back(it->path().string());
        bytes += it->file_size();
      }
    }
    PerWorker<std::vector<char>> buffers(scan_threads);
    const auto read_floor = [&] {
      parallel_for(
          files.size(), scan_threads,
          [&](std::size_t begin, std::size_t end, unsigned worker) {
            std::vector<char>& buffer = buffers[worker];
            buffer.resize(1 << 20);
            for (std::size_t i = begin; i < end; ++i) {
              const int fd = ::open(files[i].c_str(), O_RDONLY | O_CLOEXEC);
              if (fd < 0) continue;
              while (::read(fd, buffer.data(), buffer.size()) > 0) {
              }
              ::close(fd);
            }
          },
          Chunks::kSmall);
    };
    const Timing floor_ms = median_ms(runs, read_floor);
    const std::string quoted_vault = "'" + vault.string() + "'";
    const bool references = only.empty();
    Timing rg_ms{-1, -1, 0}, grep_ms{-1, -1, 0}, walk_ms{-1, -1, 0};
    if (references && have_rg) {
      rg_ms = median_ms(runs, [&] {
        (void)std::system(
            ("rg -i -F -c " + std::string(bench::kSearchWord) + " " + quoted_vault + " >/dev/null").c_str());
      });
    }
    if (references) {
      grep_ms = median_ms(runs, [&] {
        (void)std::system(
            ("grep -r -i -F -c " + std::string(bench::kSearchWord) + " " + quoted_vault + " >/dev/null 2>&1")
                .c_str());
      });
      walk_ms = median_ms(runs, [&] { (void)walk_vault(vault, WalkRules{}, scan_threads); });
    }

    const std::string target = "index.md";
    std::size_t graph_nodes = 0, graph_edges = 0;
    const std::vector<std::pair<std::string, std::function<void()>>> queries = {
        {"search_vault", [&] { (void)search_vault_blocking(vault, bench::kSearchWord, scan_threads); }},
        {"get_all_pages", [&] { (void)get_all_pages_blocking(vault, scan_threads); }},
        {"get_pages_with_tag", [&] { (void)get_pages_with_tag_blocking(vault, "tag3", scan_threads); }},
        {"get_backlinks", [&] { (void)get_backlinks_blocking(vault, target, scan_threads); }},
        {"count_backlinks", [&] { (void)count_backlinks_blocking(vault, target, scan_threads); }},
        {"get_vault_stats", [&] { (void)get_vault_stats_blocking(vault, scan_threads); }},
        {"get_all_pages_metadata",
         [&] {
           std::vector<std::uint16_t> made_by;
           auto pages = get_all_pages_metadata_blocking(vault, scan_threads, &made_by);
           release_by_maker(*pages, made_by, scan_threads);
         }},
        {"get_all_pages_metadata + reply text",
         [&] {
           std::vector<std::uint16_t> made_by;
           auto pages = get_all_pages_metadata_blocking(vault, scan_threads, &made_by);
           TextParts text = page_metadata_json_parts(*pages, scan_threads);
           release_by_maker(*pages, made_by, scan_threads);
           (void)reply_envelope(CommandReply(prepared_json(std::move(text))));
         }},
        {"get_all_pages_metadata + window reply text",
         [&] {
           std::vector<std::uint16_t> made_by;
           auto pages = get_all_pages_metadata_blocking(vault, scan_threads, &made_by);
           TextParts text = page_metadata_json_parts(*pages, scan_threads);
           release_by_maker(*pages, made_by, scan_threads);
           (void)reply_envelope_text(CommandReply(prepared_json(std::move(text))));
         }},
        {"build_property_registry", [&] { (void)build_property_registry_blocking(vault, scan_threads); }},
        {"get_graph_data",
         [&] {
           auto graph = get_graph_data_blocking(vault, scan_threads);
           graph_nodes = graph->nodes.size();
           graph_edges = graph->edges.size();
           graph->nodes.release(scan_threads);
         }},
        {"get_graph_data + reply text",
         [&] {
           auto text = get_graph_json_blocking(vault, scan_threads);
           (void)reply_envelope(CommandReply(prepared_json(std::move(*text))));
         }},
        {"get_graph_data + window reply text",
         [&] {
           auto text = get_graph_json_blocking(vault, scan_threads);
           (void)reply_envelope_text(CommandReply(prepared_json(std::move(*text))));
         }},
    };
    std::vector<Row> rows;
    for (const auto& [name, fn] : queries) {
      if (only.empty()) {
        rows.push_back(interleaved_with_floor(name, runs, fn, read_floor));
      } else if (only == name) {
        rows.push_back({name, median_ms(runs, fn), -1, -1});
      }
    }

    std::printf("\n## %zu pages (%zu .md files, %.1f MiB; graph %zu nodes, %zu edges)\n", size, files.size(),
                bytes / 1048576.0, graph_nodes, graph_edges);
    std::printf(
        "| what | wall ms | wall / floor | wall / rg | CPU ms | CPU / floor | CPU / rg | page faults "
        "| round wall / floor | round CPU / floor |\n"
        "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    const auto print = [&](const std::string& name, const Timing& t, bool versus_rg, double round_wall_ratio,
                           double round_cpu_ratio) {
      std::printf("| %s | %.1f | %.2f | ", name.c_str(), t.wall_ms, t.wall_ms / floor_ms.wall_ms);
      if (versus_rg && have_rg && references) std::printf("%.2f", t.wall_ms / rg_ms.wall_ms);
      std::printf(" | %.1f | %.2f | ", t.cpu_ms, t.cpu_ms / floor_ms.cpu_ms);
      if (versus_rg && have_rg && references) std::printf("%.2f", t.cpu_ms / rg_ms.cpu_ms);
      std::printf(" | %.0f | ", t.faults);
      if (round_wall_ratio >= 0)
        std::printf("%.2f | %.2f", round_wall_ratio, round_cpu_ratio);
      else
        std::printf(" | ");
      std::printf(" |\n");
    };
    print("floor (parallel read of every page)", floor_ms, false, -1, -1);
    if (references) {
      if (have_rg) print("rg -i -F -c", rg_ms, true, -1, -1);
      print("grep -r -i -F -c (one thread)", grep_ms, false, -1, -1);
      print("walk only", walk_ms, false, -1, -1);
    }
    for (const auto& row : rows) {
      print(row.name, row.t, row.name == "search_vault", row.round_wall_ratio, row.round_cpu_ratio);
    }
    if (only.empty() || only == "open_vault") print_open_vault(vault, runs, have_rg);
    std::fflush(stdout);
  }
  return 0;
}
