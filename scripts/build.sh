#!/usr/bin/env bash
# Configures and builds everything: the web UI, the back end, the executable and the tests.
#
#   scripts/build.sh                        everything, in build/ (or $NOTELOOM_BUILD_DIR)
#   scripts/build.sh SANITIZERS DIR TARGET...
#                                           only the given test binaries, built with
#                                           -fsanitize=SANITIZERS (address,undefined or thread) at
#                                           -O1 -g in DIR: no executable, no benchmarks.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

if [ $# -eq 0 ]; then
  build=${NOTELOOM_BUILD_DIR:-$root/build}
  # CI builds with warnings as errors; a developer's build only shows them.
  werror=OFF
  if [ -n "${CI:-}" ]; then werror=ON; fi
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNOTELOOM_WERROR=$werror >/dev/null
  ninja -C "$build" -j "$jobs"
  exit 0
fi

sanitizers=$1
build=$2
shift 2
# -Og keeps the sanitized tests quick to build (a third less than -O1 for the largest file) and
# fast enough to run; -g1 keeps the file and line of every frame in a report. NDEBUG as in the main
# build, so the code under test is the code that ships.
# Boost.Asio's fenced blocks use atomic_thread_fence, which TSan does not model; GCC warns at every
# use, all of them in Asio's headers.
extra=""
if [ "$sanitizers" = thread ]; then extra="-Wno-tsan"; fi
# The main tree's web UI is embedded as it is when that tree has built it: the web build is the
# same whatever the C++ flags.
web_from=""
main_build=${NOTELOOM_BUILD_DIR:-$root/build}
if [ -f "$main_build/generated/web_assets.bin" ]; then web_from=$main_build; fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-Og -g1 -DNDEBUG $extra" -DNOTELOOM_SANITIZE="$sanitizers" \
  -DNOTELOOM_BUILD_BENCH=OFF -DNOTELOOM_WEB_FROM="$web_from" >/dev/null
ninja -C "$build" -j "$jobs" "$@"
