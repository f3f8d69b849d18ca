#!/usr/bin/env bash
# Builds and runs the local scan benchmark in a build directory (benchmarks switched on). The
# vaults go under WORK_DIR and are removed at the end.
# usage: bench/scan/run.sh [BUILD_DIR] [WORK_DIR] [RUNS]
#   e.g. taskset -c 2-7 bench/scan/run.sh /work/build /tmp/noteloom-scan-bench 7
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build}"
shift || true
cmake -S "$root" -B "$build" -DNOTELOOM_BUILD_BENCH=ON >/dev/null
ninja -C "$build" scan_bench >/dev/null
"$build/bench/scan_bench" "$@"
