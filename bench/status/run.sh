#!/usr/bin/env bash
# Builds and runs the status benchmark: document_bundle_status in process against its floor, then
# through the bridge against the same floor, on a journal of 1,000 records. Nothing passes or
# fails on time.
# usage: bench/status/run.sh [BUILD_DIR]      (RECORDS, ITERATIONS and CALLS shorten or lengthen it)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(realpath -m "${1:-$root/build}")"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNOTELOOM_BUILD_BENCH=ON >/dev/null
ninja -C "$build" status_bench noteloom noteloom_fake_cloud >/dev/null
"$build/bench/status_bench" --records "${RECORDS:-1000}" --iterations "${ITERATIONS:-2000}"
NOTELOOM_BIN="$build/noteloom" node "$here/bridge.mjs"
