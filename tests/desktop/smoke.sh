#!/usr/bin/env bash
# Desktop smoke test: the real window starts under Xvfb, renders the page, and ends with status 0
# after Ctrl+Q, which travels menu accelerator -> "menu-action" -> page -> quit_after_drafts
# through the WebKitGTK bridge; then the graph view of a small vault draws in the window, the
# account photo is chosen, framed and saved in the window against the fake cloud, and a synced page
# turned rich in the window keeps the text typed into it across Ctrl+Q and a reopen, and a print
# preview of a cloud document prints to a PDF.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
binary=${NOTELOOM_BIN:-$root/build/noteloom}
work=$(mktemp -d)
source "$root/scripts/xvfb.sh"
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  stop_xvfb
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
check() {  # check <description> <command...>
  local what=$1
  shift
  if "$@"; then echo "ok - $what"; else echo "not ok - $what"; failures=$((failures + 1)); fi
}

start_xvfb
NOTELOOM_DATA_DIR="$work/data" NOTELOOM_TRACE_STARTUP=1 "$binary" >"$work/app.log" 2>&1 &
app_pid=$!

window=""
for _ in $(seq 1 100); do
  window=$(xdotool search --onlyvisible --name '^NoteLoom$' 2>/dev/null | head -1 || true)
  [ -n "$window" ] && grep -q '^\[startup\] first command' "$work/app.log" && break
  sleep 0.1
done
check "the window appears and the page sends its first command" test -n "$window"
sleep 1  # let the page paint its answer

import -window root "$work/screen.png"
colours=$(convert "$work/screen.png" -format '%k' info:)
check "the screenshot is not blank ($colours colours)" test "$colours" -gt 20
# The dark theme paints the page's edges near the window colour #1B1E27 (the screens add soft glows).
background=$(convert "$work/screen.png" -crop 1x1+170+890 -format '%[hex:p{0,0}]' info: | cut -c1-6)
is_dark() { local r=$((16#${1:0:2})) g=$((16#${1:2:2})) b=$((16#${1:4:2})); [ "$r" -lt 64 ] && [ "$g" -lt 64 ] && [ "$b" -lt 64 ]; }
check "the page paints the dark theme (saw #$background near the bottom-left corner)" is_dark "$background"

xdotool windowfocus --sync "$window" 2>/dev/null || true
xdotool key --window "$window" ctrl+q
status=""
for _ in $(seq 1 100); do
  if ! kill -0 "$app_pid" 2>/dev/null; then
    wait "$app_pid" && status=0 || status=$?
    app_pid=""
    break
  fi
  sleep 0.1
done
check "Ctrl+Q ends the application with status 0 (status: ${status:-still running})" test "${status:-x}" = "0"

# The graph in a second run, driven through WebKitWebDriver: WebGL in the window either draws
# (through Mesa's software renderer here) or the view says why not.
graph=$(timeout 90 node "$root/tests/desktop/graph_window.mjs" "$binary" "$work" 2>&1) && graph_status=0 || graph_status=$?
check "the graph view draws in the window or shows its message (${graph:-no output})" test "$graph_status" = "0"

# The account photo in two more runs against the fake cloud: under WebKitWebDriver, then on its own,
# with the GTK file chooser answered by xdotool.
avatar=$(timeout 180 node "$root/tests/desktop/avatar_window.mjs" "$binary" "$work" 2>&1) && avatar_status=0 || avatar_status=$?
check "the account photo is chosen, framed and saved in the window (${avatar:-no output})" test "$avatar_status" = "0"

# Rich editing in two more runs against the fake cloud: enabled and typed into, quit with Ctrl+Q at
# once, then reopened.
rich=$(timeout 180 node "$root/tests/desktop/rich_window.mjs" "$binary" "$work" 2>&1) && rich_status=0 || rich_status=$?
check "rich editing is enabled and its typed text survives Ctrl+Q and a reopen in the window (${rich:-no output})" test "$rich_status" = "0"

# Printing in one more run against the fake cloud: a snapshot holding a script is prepared in a
# hidden preview window, opened and printed to a PDF whose text holds the document's words, while
# its script reaches no command.
printed=$(timeout 180 node "$root/tests/desktop/print_window.mjs" "$binary" "$work" 2>&1) && print_status=0 || print_status=$?
check "a print preview is prepared, opened and printed to a PDF in the window, and its script reaches no command (${printed:-no output})" test "$print_status" = "0"

if [ "$failures" -gt 0 ]; then
  echo "--- application log"
  cat "$work/app.log"
  cp "$work/screen.png" "${SMOKE_SCREENSHOT:-/tmp/noteloom-smoke.png}" 2>/dev/null || true
fi
echo "desktop: $((8 - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
