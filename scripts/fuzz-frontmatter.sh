#!/usr/bin/env bash
# Builds the page-header fuzzer with clang (libFuzzer, AddressSanitizer, UBSan) and runs it for a
# short time. usage: scripts/fuzz-frontmatter.sh [seconds]   (default 20)
# Exits non-zero when the fuzzer finds a crash or a broken contract; the input that caused it is
# kept as ${FUZZ_ARTIFACTS:-/tmp}/frontmatter-crash-*.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
work=$(mktemp -d "${TMPDIR:-/tmp}/noteloom-fuzz-XXXXXX")
trap 'rm -rf "$work"' EXIT

clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root/src" -I/usr/include \
  "$root/tests/fuzz/frontmatter_fuzzer.cpp" "$root/src/vault/frontmatter.cpp" \
  "$root/src/vault/unicode_text.cpp" "$root/src/vault/vault_records.cpp" \
  -o "$work/frontmatter_fuzzer"

mkdir -p "$work/corpus"
printf -- '---\ntitle: Alpha\n---\nBody' >"$work/corpus/simple"
printf -- '---\ntitle: "Meeting: "\ntags: [a, "b", [c]]\r\ntitle:\n---x\n' >"$work/corpus/forms"
printf -- '---\n\n---\n' >"$work/corpus/empty"
printf -- '---\r\ntitle: crlf\r\n---\r\n' >"$work/corpus/crlf"

"$work/frontmatter_fuzzer" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 "$work/corpus" \
  -artifact_prefix="${FUZZ_ARTIFACTS:-/tmp}/frontmatter-" 2>&1 | tail -n 15
