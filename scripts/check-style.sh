#!/usr/bin/env bash
# The code checks of the test command: formatting (checked, never rewritten), clang-tidy on the back
# end's sources, ESLint and Prettier on the web UI. Usage: check-style.sh format|tidy|web
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)

case ${1:-} in
  format)
    git ls-files -z 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h' |
      xargs -0 clang-format --dry-run --Werror
    ;;
  tidy)
    # clang-tidy reads the compile commands of a tree configured without precompiled headers (GCC's
    # are not readable by clang); configuring it builds nothing.
    tidy_dir=build-tidy
    cmake -S . -B "$tidy_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON >/dev/null
    git ls-files -z 'src/*.cpp' | xargs -0 -n 4 -P "$jobs" clang-tidy -p "$tidy_dir" --quiet
    ;;
  web)
    cd web
    npx eslint src
    npx prettier --check src e2e
    ;;
  *)
    echo "usage: $0 format|tidy|web" >&2
    exit 2
    ;;
esac
