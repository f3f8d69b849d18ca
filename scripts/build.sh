#!/usr/bin/env bash
# Configures and builds everything: the web UI, the back end, the executable and the tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${NOTELOOM_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$build"
