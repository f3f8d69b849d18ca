#!/usr/bin/env bash
# Builds and runs the stage benchmark: the in-process table (stage against its floor for pages of
# 50 KB, 200 KB and 1 MB), then the bridge run for each size. Nothing passes or fails on time.
# usage: bench/stage/run.sh [BUILD_DIR]      (ITERATIONS, ROUNDS and CALLS shorten or lengthen it)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(realpath -m "${1:-$root/build}")"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNOTELOOM_BUILD_BENCH=ON >/dev/null
ninja -C "$build" stage_bench noteloom noteloom_fake_cloud >/dev/null
"$build/bench/stage_bench" --iterations "${ITERATIONS:-40}"
for size in 50000 200000 1000000; do
  NOTELOOM_BIN="$build/noteloom" SIZE=$size node "$here/bridge.mjs"
done
