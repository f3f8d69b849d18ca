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
  "ipc_args src/lib/command_args.cpp src/lib/ipc_json.cpp src/lib/bounded_json.cpp"
)

failed=0
for entry in "${targets[@]}"; do
  read -r -a words <<<"$entry"
  name=${words[0]}
  sources=()
  libraries=()
  into=sources
  for word in "${words[@]:1}"; do
    if [ "$word" = "--" ]; then into=libraries; continue; fi
    if [ "$into" = sources ]; then sources+=("$root/$word"); else libraries+=("$word"); fi
  done
  echo "=== fuzz $name (${seconds}s)"
  clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root/src" -I"$root/tests" "$root/tests/fuzz/${name}_fuzzer.cpp" "${sources[@]}" "${libraries[@]}" -o "$work/$name"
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
