#!/usr/bin/env bash
# Builds and runs the print preview benchmark under Xvfb: native_print_prepare in the real window
# against a bare WebKitGTK view loading the same snapshot from the same fake cloud. Nothing passes
# or fails on time.
# usage: bench/print/run.sh [BUILD_DIR]      (RUNS lengthens or shortens it)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(realpath -m "${1:-$root/build}")"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNOTELOOM_BUILD_BENCH=ON >/dev/null
ninja -C "$build" print_floor noteloom noteloom_fake_cloud >/dev/null
source "$root/scripts/xvfb.sh"
trap stop_xvfb EXIT
start_xvfb
NOTELOOM_BIN="$build/noteloom" node "$here/run.mjs"
