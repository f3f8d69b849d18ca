#!/usr/bin/env bash
# Builds and runs the sync pass benchmark in a build directory (benchmarks and tests switched on:
# the driver links the in-process fake cloud). Everything it generates goes under --work and is
# removed at the end.
# usage: bench/pass/run.sh [BUILD_DIR] [pass_bench options]
#   e.g. taskset -c 2-7 bench/pass/run.sh /work/build --runs 7
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build}"
shift || true
cmake -S "$root" -B "$build" -DNOTELOOM_BUILD_BENCH=ON -DNOTELOOM_BUILD_TESTS=ON >/dev/null
ninja -C "$build" pass_bench >/dev/null
"$build/bench/pass_bench" "$@"
