// Measures the sync pass against floors measured in the same run:
//
//   idle     a pass with nothing to do (empty feed, unchanged vault, every record in step) on
//            synced vaults of 10,000 and 100,000 pages, against the floor of an unchanged scan
//            (bench/scan) plus the pass's two requests sent bare (feed page, acknowledgement);
//   apply    a pass into an empty vault that pulls and applies 5,000 page events, against 5,000
//            bare page reads from the fake plus 5,000 atomic page writes with their flushes;
//   burst    10,000 changes announced on the live channel while its pass runs: how many passes
//            follow, and the resident set before the burst, at its peak while the frames arrive,
//            at its peak while the passes after them run, and afterwards (the fake runs in a child
//            process, so its memory is not counted).
//
// usage: pass_bench [--work DIR] [--runs N] [--pages A,B] [--events N] [--frames N] [--burst-runs N]
//                   [--only idle|apply|burst]
//        (defaults /tmp/noteloom-pass-bench, 7, 10000,100000, 5000, 10000, 3, all three parts)
// Everything is generated under DIR and removed at the end. Prints medians and best times in
// milliseconds, the ratios with their targets, and the load average.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "burst.h"
#include "child_fake.h"
#include "parts.h"

namespace fs = std::filesystem;
using namespace noteloom::bench;

namespace {

struct Options {
  fs::path work = "/tmp/noteloom-pass-bench";
  int runs = 7;
  std::vector<std::size_t> pages{10'000, 100'000};
  std::size_t events = 5'000;
  long frames = 10'000;
  int burst_runs = 3;
  std::string only;  // empty: every part; else "idle", "apply" or "burst" (for profiling one)
  bool runs_part(std::string_view part) const { return only.empty() || only == part; }
};

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    const std::string value = argv[i + 1];
    if (flag == "--work") {
      options.work = value;
    } else if (flag == "--runs") {
      options.runs = std::max(1, std::atoi(value.c_str()));
    } else if (flag == "--pages") {
      options.pages.clear();
      std::istringstream list(value);
      for (std::string item; std::getline(list, item, ',');) options.pages.push_back(std::stoull(item));
    } else if (flag == "--events") {
      options.events = std::stoull(value);
    } else if (flag == "--frames") {
      options.frames = std::stol(value);
    } else if (flag == "--only") {
      check(value == "idle" || value == "apply" || value == "burst", "--only idle, apply or burst");
      options.only = value;
    } else if (flag == "--burst-runs") {
      options.burst_runs = std::max(1, std::atoi(value.c_str()));
    } else {
      check(false, "an unknown option " + std::string(flag));
    }
  }
  check(argc % 2 == 1, "a value after every option");
  return options;
}

double mib(long kib) { return static_cast<double>(kib) / 1024; }

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  // Forked before this process starts any thread.
  std::optional<ChildFake> fake;
  if (options.runs_part("burst")) fake.emplace(ChildFake::start());
  // The clients below reach the fakes on loopback, never through a proxy.
  ::setenv("no_proxy", "127.0.0.1", 1);
  ::setenv("NO_PROXY", "127.0.0.1", 1);
  fs::remove_all(options.work);
  fs::create_directories(options.work);

  std::vector<BurstRun> bursts;
  std::string burst_load;
  if (fake) {
    std::printf("burst of %ld frames during a pass ...\n", options.frames);
    std::fflush(stdout);
    bursts = measure_burst(*fake, options.work, options.frames, options.burst_runs);
    fake.reset();
    burst_load = load_average();
  }
  std::vector<IdleFigures> idle;
  std::string idle_load;
  if (options.runs_part("idle")) {
    for (std::size_t pages : options.pages)
      idle.push_back(measure_idle_pass(options.work, pages, options.runs));
    idle_load = load_average();
  }
  std::optional<ApplyFigures> apply;
  std::string apply_load;
  if (options.runs_part("apply")) {
    apply = measure_pull_and_apply(options.work, options.events, options.runs);
    apply_load = load_average();
  }
  fs::remove_all(options.work);

  std::printf("\n%d runs each, pass and floor alternating\n", options.runs);
  for (const IdleFigures& s : idle) {
    std::printf("pass with nothing to do, %zu pages (%zu records; seeded in %.1f s):\n", s.pages, s.records,
                s.seed_seconds);
    print_row("pass", s.pass);
    print_row("floor (scan floor + 2 round trips)", s.floor);
    std::printf("  pass / floor                       %.2f (target <= 1.5)\n",
                s.pass.median() / s.floor.median());
  }
  if (idle.size() == 2) {
    std::printf("pass %zu / %zu pages               %.2f (target <= 12 for ten times the pages)\n",
                idle[1].pages, idle[0].pages, idle[1].pass.median() / idle[0].pass.median());
  }
  if (!idle.empty()) std::printf("  load average at the end            %s\n", idle_load.c_str());

  if (apply) {
    std::printf("pull and apply of %zu page events (%.1f MiB):\n", apply->events,
                static_cast<double>(apply->bytes) / (1 << 20));
    print_row("pass", apply->pass);
    print_row("floor (bare GETs + atomic writes)", apply->floor);
    std::printf("  pass / floor                       %.2f (target <= 1.5)\n",
                apply->pass.median() / apply->floor.median());
    std::printf("  load average at the end            %s\n", apply_load.c_str());
  }

  if (!bursts.empty()) {
    std::printf("burst of %ld frames during a pass (resident set in MiB):\n", options.frames);
    for (const BurstRun& b : bursts) {
      std::printf(
          "  announced in %6.1f ms; further passes %d (target <= 1), done %7.1f ms after the burst began\n",
          b.burst_ms, b.further_passes, b.further_pass_ms);
      std::printf(
          "    RSS before %6.1f; peak during the burst %6.1f; peak during the passes %6.1f; after %6.1f\n",
          mib(b.rss_before_kib), mib(b.rss_burst_peak_kib), mib(b.rss_pass_peak_kib), mib(b.rss_after_kib));
    }
    std::printf("  load average at the end            %s\n", burst_load.c_str());
  }
  return 0;
}
