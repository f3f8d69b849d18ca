#!/usr/bin/env bash
# Builds each fuzz target of tests/fuzz/ with clang (libFuzzer, AddressSanitizer, UBSan) and runs
# it for a short time from its seed corpus in tests/fuzz/corpus/<target>/.
# usage: scripts/fuzz.sh [seconds per target]   (default 20)
# Exits non-zero when a fuzzer finds a crash or a broken contract; the input that caused it is kept
# as ${FUZZ_ARTIFACTS:-/tmp}/<target>-crash-*.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
work=$(mktemp -d "${TMPDIR:-/tmp}/noteloom-fuzz-XXXXXX")
trap 'rm -rf "$work"' EXIT

# target, then the sources it needs beside its own file; libraries after "--".
targets=(
  "frontmatter src/vault/frontmatter.cpp src/vault/unicode_text.cpp src/vault/vault_records.cpp src/lib/unicode_lower.cpp"
  "wikilink_scan"
  "strict_json src/sync/api/strict_json.cpp src/lib/bounded_json.cpp"
  "minisign src/platform/updater/minisign.cpp -- -lsodium"
  "ipc_args src/lib/command_args.cpp src/lib/compact_json_reader.cpp src/lib/ipc_json.cpp src/lib/bounded_json.cpp"
)

# Every source is compiled on its own through the compiler cache when there is one (so a second run,
# or a fresh clone of the same tree, compiles nothing), all targets' sources side by side; then each
# target is linked and run in turn.
compile=(clang++)
if command -v ccache >/dev/null; then
  compile=(env CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1 ccache clang++)
fi
flags=(-std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
  -I"$root/src" -I"$root/tests")
object_of() {  # object_of <source path under the root>
  local relative=${1#"$root"/}
  echo "$work/objects/${relative//\//_}.o"
}

declare -A target_objects target_libraries
all_sources=()
for entry in "${targets[@]}"; do
  read -r -a words <<<"$entry"
  name=${words[0]}
  objects=("$(object_of "$root/tests/fuzz/${name}_fuzzer.cpp")")
  all_sources+=("$root/tests/fuzz/${name}_fuzzer.cpp")
  libraries=()
  into=sources
  for word in "${words[@]:1}"; do
    if [ "$word" = "--" ]; then into=libraries; continue; fi
    if [ "$into" = sources ]; then
      objects+=("$(object_of "$root/$word")")
      all_sources+=("$root/$word")
    else
      libraries+=("$word")
    fi
  done
  target_objects[$name]="${objects[*]}"
  target_libraries[$name]="${libraries[*]}"
done

mkdir -p "$work/objects"
export -f object_of
export root work
printf '%s\n' "${all_sources[@]}" | sort -u |
  xargs -P "$(nproc)" -I{} bash -c 'exec "$@" -c {} -o "$(object_of {})"' _ "${compile[@]}" "${flags[@]}"

failed=0
for entry in "${targets[@]}"; do
  name=${entry%% *}
  echo "=== fuzz $name (${seconds}s)"
  # shellcheck disable=SC2086 # the lists are words by construction
  clang++ "${flags[@]}" ${target_objects[$name]} ${target_libraries[$name]} -o "$work/$name"
  # The corpus is copied: the fuzzer adds what it finds to the folder it reads.
  mkdir -p "$work/corpus-$name"
  cp "$root/tests/fuzz/corpus/$name/"* "$work/corpus-$name/"
  if ! "$work/$name" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 "$work/corpus-$name" \
    -artifact_prefix="${FUZZ_ARTIFACTS:-/tmp}/$name-" >"$work/$name.log" 2>&1; then
    tail -n 40 "$work/$name.log"
    failed=1
  else
    grep -E "^(stat::number_of_executed_units|Done)" "$work/$name.log" | head -n 2
  fi
done
exit "$failed"
