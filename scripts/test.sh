#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test suite: C++ (CTest), web unit tests
# (Vitest), end-to-end (Playwright on Chromium against `noteloom --serve`) and the desktop smoke
# test under Xvfb, then the C++ tests again under AddressSanitizer+UBSan and the concurrent ones
# under ThreadSanitizer, then each fuzz target briefly. Prints each step's time and ends with one
# line "suites: N passed, N failed".
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)
started=$SECONDS
# Three build trees (main, ASan, TSan) share the compiler cache; the default 5 GB would evict one
# tree's objects while the next builds.
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-15G}

passed=0
failed=0
run_suite() {  # run_suite <name> <command...>
  local name=$1 begin=$SECONDS
  shift
  echo "=== $name"
  if "$@"; then
    passed=$((passed + 1))
    echo "=== $name: passed in $((SECONDS - begin)) s"
  else
    failed=$((failed + 1))
    echo "=== $name FAILED in $((SECONDS - begin)) s"
  fi
}
finish() {
  echo "=== total: $((SECONDS - started)) s"
  echo "suites: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit
}

step() {  # step <name> <command...>: set-up that the suites need; stops the run when it fails
  local name=$1 begin=$SECONDS
  shift
  echo "=== $name"
  if ! "$@"; then
    echo "=== $name FAILED in $((SECONDS - begin)) s"
    failed=1
    finish
  fi
  echo "=== $name: done in $((SECONDS - begin)) s"
}

step "setup" bash scripts/setup.sh
step "build" bash scripts/build.sh

run_suite "C++ tests" ctest --test-dir build --output-on-failure -j "$jobs"
run_suite "web unit tests" bash -c 'cd web && npx vitest run'
run_suite "web import rules" bash -c 'cd web && npm run --silent lint:deps'
run_suite "C++ formatting" bash scripts/check-style.sh format
run_suite "web lint and formatting" bash scripts/check-style.sh web
# Each end-to-end file starts its own bridge, browser and folders, so files run side by side; one
# file keeps about two cores busy (Chromium's processes and the bridge).
e2e_files=$(( jobs / 2 > 2 ? jobs / 2 : 2 ))
run_suite "end-to-end" bash -c "cd web && node --test --test-concurrency=$e2e_files e2e/"
run_suite "desktop smoke" bash tests/desktop/smoke.sh

# The sanitizer builds hold only test binaries (no executable, no web build but the one tests_lib
# embeds). tests_crash is left out: it drives the real executable through crashes, which the main
# run covers, and a sanitized executable would need the whole desktop build a second time.
asan_targets=()
for folder in tests/*/; do
  name=$(basename "$folder")
  if [ "$name" != crash ] && [ -n "$(find "$folder" -name '*_test.cpp' -print -quit)" ]; then
    asan_targets+=("tests_$name")
  fi
done
# Each sanitizer tree registers every test binary with CTest; those not built there show up as
# <target>_NOT_BUILT and are skipped.
run_suite "C++ tests under ASan+UBSan" bash -c "
  export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 &&
  bash scripts/build.sh address,undefined build-asan ${asan_targets[*]} &&
  ctest --test-dir build-asan --output-on-failure -j $jobs -E '_NOT_BUILT\$'"

# ThreadSanitizer on the code that runs on several threads: the whole-vault queries (their scan
# thread pool and per-thread stores), the sync client against the fake cloud's server threads, the
# journal and its write guard, the dispatcher and bridge, and the print previews (workers, main-loop
# hops and the expiry timer around one map). The single-threaded parsers and formatters of the same
# binaries are left to the runs above, and so is the bridge's test of
# multi-megabyte bodies: under TSan their JSON round trip outlasts the test client's read timeout.
tsan_suites='ParallelEquivalence|ParallelStableSort|PageWalk|VaultWalk|QueryCommands|SearchVault|LinkGraph'
tsan_suites+='|Backlinks|PageMetadata|PropertyRegistry|TagPages|PageLists|VaultStats|ReleaseByMaker'
tsan_suites+='|ApiClient[A-Za-z]*|MintDeviceToken|Whoami|Download|FakeCloud|JournalStoreTest|WriteGuardTest|ConnectionPool'
tsan_suites+='|CredentialStoreTest|Dispatcher|DispatcherNesting|BridgeNesting|DevBridgeTest'
tsan_suites+='|ScanTest|RemoteApplyTest|ReconcileTest|Push|PushRecords|PrintPreviewTest|PrintTimingTest'
run_suite "C++ tests under TSan" bash -c "
  export TSAN_OPTIONS='halt_on_error=1 second_deadlock_stack=1' &&
  bash scripts/build.sh thread build-tsan tests_vault_queries tests_sync tests_lib tests_platform tests_native_print &&
  ctest --test-dir build-tsan --output-on-failure -j $jobs -R '^($tsan_suites)\.' \
    -E '_NOT_BUILT\$|^DevBridgeTest\.BodiesUpToTheLimitAreReadAndLargerOnesRefused\$'"

run_suite "fuzz" bash scripts/fuzz.sh 10

finish
