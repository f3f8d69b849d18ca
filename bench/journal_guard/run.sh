#!/usr/bin/env bash
# Builds and runs the protection-test benchmark in a build directory (benchmarks switched on).
# usage: bench/journal_guard/run.sh [BUILD_DIR] [RECORDS] [CALLS]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build}"
shift || true
cmake -S "$root" -B "$build" -DNOTELOOM_BUILD_BENCH=ON >/dev/null
ninja -C "$build" journal_guard_bench >/dev/null
"$build/bench/journal_guard_bench" "$@"
