#!/usr/bin/env bash
# Builds and runs the journal cloud pass benchmark in a build directory (benchmarks and tests
# switched on: the driver links the in-process fake cloud).
# usage: bench/journal_pass/run.sh [BUILD_DIR] [RECORDS] [RUNS]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build}"
shift || true
cmake -S "$root" -B "$build" -DNOTELOOM_BUILD_BENCH=ON -DNOTELOOM_BUILD_TESTS=ON >/dev/null
ninja -C "$build" journal_pass_bench >/dev/null
"$build/bench/journal_pass_bench" "$@"
