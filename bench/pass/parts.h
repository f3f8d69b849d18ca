// The three measurements of bench/pass, each against its floor in the same run.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "../measure.h"

namespace noteloom::bench {

// A pass with nothing to do on a synced vault of `pages` pages, against the floor of an unchanged
// scan plus the pass's two requests (the empty feed page and the acknowledgement) sent bare.
struct IdleFigures {
  std::size_t pages = 0;
  std::size_t records = 0;
  double seed_seconds = 0;
  Timings pass, floor;
};
IdleFigures measure_idle_pass(const std::filesystem::path& work, std::size_t pages, int runs);

// A pass into an empty vault that pulls and applies `events` page events, against the floor of as
// many bare page reads from the fake plus as many atomic page writes with their flushes.
struct ApplyFigures {
  std::size_t events = 0;
  std::size_t bytes = 0;
  Timings pass, floor;
};
ApplyFigures measure_pull_and_apply(const std::filesystem::path& work, std::size_t events, int runs);

// One burst of frames announced while a pass of the live channel runs. The resident set is read
// before the burst, at its peak while the frames arrive (the pass they arrive in still waiting
// for its feed), at its peak while the passes after them run, and once they have finished.
struct BurstRun {
  double burst_ms = 0;         // announcing every change at the fake
  double further_pass_ms = 0;  // from the start of the burst until the last pass had finished
  int further_passes = 0;      // passes started after the one the burst arrived in
  long rss_before_kib = 0, rss_burst_peak_kib = 0, rss_pass_peak_kib = 0, rss_after_kib = 0;
};

}  // namespace noteloom::bench
