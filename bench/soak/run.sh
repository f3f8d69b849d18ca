#!/usr/bin/env bash
# The long run of the sync crash and fault drivers, and of the crash driver of the vault's own
# writes: the same GoogleTest suites that CTest runs briefly, for as long as asked, each with a
# seed of its own that is printed first so that a failing run can be replayed.
#
#   bench/soak/run.sh [BUILD_DIR]                         ten minutes, random seeds
#   NOTELOOM_SOAK_SECONDS=3600 bench/soak/run.sh build    an hour
#   NOTELOOM_SOAK_SEED=1234567 bench/soak/run.sh build    every driver with this seed
#   NOTELOOM_SOAK_ONLY=fault bench/soak/run.sh build      one driver: crash-sync, crash-writes or fault
#
# The three drivers run at the same time, each for the whole duration:
#   crash-sync    tests_crash CrashSync.*   kills the bridge of a linked vault during sync passes
#   crash-writes  tests_crash CrashWrites.* kills the bridge during page, settings and favourites writes
#   fault         tests_sync  FaultSoak.*   sync passes against a fake cloud that injects faults
# BUILD_DIR (default: build) must hold tests_crash (with noteloom and noteloom_crashable) and
# tests_sync. Each driver's output goes to soak-<driver>.log in NOTELOOM_SOAK_LOGS (default: a
# new temporary folder); its last lines are printed when it ends. Exits with 1 when any failed.
set -euo pipefail

build=${1:-build}
seconds=${NOTELOOM_SOAK_SECONDS:-600}
logs=${NOTELOOM_SOAK_LOGS:-$(mktemp -d "${TMPDIR:-/tmp}/noteloom-soak-XXXXXX")}
only=${NOTELOOM_SOAK_ONLY:-}
mkdir -p "$logs"

for binary in tests_crash tests_sync; do
  if [[ ! -x "$build/$binary" ]]; then
    echo "soak: $build/$binary not found; build the targets tests_crash and tests_sync first" >&2
    exit 2
  fi
done

new_seed() { echo "${NOTELOOM_SOAK_SEED:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}"; }

declare -A pids=()
start() {
  local name=$1 seed=$2
  shift 2
  if [[ -n "$only" && "$only" != "$name" ]]; then return; fi
  echo "soak: $name seed $seed for ${seconds}s (log: $logs/soak-$name.log)"
  "$@" --gtest_brief=1 >"$logs/soak-$name.log" 2>&1 &
  pids[$name]=$!
}

seed=$(new_seed)
NOTELOOM_CRASH_SEED=$seed NOTELOOM_CRASH_SECONDS=$seconds \
  start crash-sync "$seed" "$build/tests_crash" --gtest_filter='CrashSync.*'
seed=$(new_seed)
NOTELOOM_CRASH_SEED=$seed NOTELOOM_CRASH_SECONDS=$seconds \
  start crash-writes "$seed" "$build/tests_crash" --gtest_filter='CrashWrites.*'
seed=$(new_seed)
NOTELOOM_SOAK_SEED=$seed NOTELOOM_SOAK_SECONDS=$seconds \
  start fault "$seed" "$build/tests_sync" --gtest_filter='FaultSoak.*'

status=0
for name in "${!pids[@]}"; do
  if wait "${pids[$name]}"; then
    echo "soak: $name passed"
  else
    echo "soak: $name FAILED"
    status=1
  fi
  tail -n 20 "$logs/soak-$name.log" | sed "s/^/  [$name] /"
done
exit $status
