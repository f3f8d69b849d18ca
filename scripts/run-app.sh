#!/usr/bin/env bash
# Installs what is missing, builds, and starts NoteLoom: the window where a display exists,
# otherwise the development bridge (open the printed address in a browser).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$root/build/noteloom" "$@"
fi
echo "No display found: starting the development bridge instead of the window."
exec "$root/build/noteloom" --serve "$@"
