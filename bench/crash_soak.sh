#!/usr/bin/env bash
# The long run of the crash driver: the same test binary as CTest's short run (tests_crash), for
# many rounds with a random seed. Each round fires page, settings and favourites writes at the
# development bridge, kills it with SIGKILL at a random moment, restarts it and checks that every
# file holds whole content it was sent. Prints the seed first, so a failing run can be replayed:
#
#   bench/crash_soak.sh [BUILD_DIR]                        500 rounds, random seed
#   NOTELOOM_CRASH_ROUNDS=2000 bench/crash_soak.sh         more rounds
#   NOTELOOM_CRASH_SECONDS=3600 bench/crash_soak.sh        rounds for an hour
#   NOTELOOM_CRASH_SEED=1234567 bench/crash_soak.sh        replay a seed
#
# BUILD_DIR (default: build) must hold tests_crash and noteloom; NOTELOOM_BIN drives another
# noteloom executable. Exits with the test binary's status.
set -euo pipefail

build=${1:-build}
binary="$build/tests_crash"
if [[ ! -x "$binary" ]]; then
  echo "crash_soak: $binary not found; build the target tests_crash first" >&2
  exit 2
fi

seed=${NOTELOOM_CRASH_SEED:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}
if [[ -z "${NOTELOOM_CRASH_SECONDS:-}" ]]; then
  export NOTELOOM_CRASH_ROUNDS=${NOTELOOM_CRASH_ROUNDS:-500}
fi
export NOTELOOM_CRASH_SEED=$seed

exec "$binary" --gtest_filter='CrashWrites.*' --gtest_brief=1
