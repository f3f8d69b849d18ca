#!/usr/bin/env bash
# Builds and runs the protection-test benchmark against a configured build directory's core
# library. usage: bench/journal_guard/run.sh [BUILD_DIR] [RECORDS] [CALLS]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build}"
shift || true
ninja -C "$build" noteloom_core >/dev/null
out="$build/bench_protected"
g++ -std=c++20 -O2 -I"$root/src" "$here/protected_bench.cpp" "$build/libnoteloom_core.a" \
  -lsqlite3 -lcrypto -o "$out"
"$out" "$@"
