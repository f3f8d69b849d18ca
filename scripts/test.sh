#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test suite: C++ (CTest), web unit tests
# (Vitest), end-to-end (Playwright on Chromium against `noteloom --serve`) and the desktop smoke
# test under Xvfb, then each fuzz target briefly. Ends with one line "suites: N passed, N failed".
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh || { echo "suites: 0 passed, 1 failed"; exit 1; }
bash scripts/build.sh || { echo "suites: 0 passed, 1 failed"; exit 1; }

passed=0
failed=0
run_suite() {  # run_suite <name> <command...>
  local name=$1
  shift
  echo "=== $name"
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "=== $name FAILED"
  fi
}

run_suite "C++ tests" ctest --test-dir build --output-on-failure -j "$(nproc)"
run_suite "web unit tests" bash -c 'cd web && npx vitest run'
run_suite "web import rules" bash -c 'cd web && npm run --silent lint:deps'
run_suite "end-to-end" bash -c 'cd web && npm run --silent e2e'
run_suite "desktop smoke" bash tests/desktop/smoke.sh
run_suite "fuzz" bash scripts/fuzz.sh 10

echo "suites: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
