#!/usr/bin/env bash
# Installs every Debian and npm package that building, running and testing NoteLoom needs.
# Idempotent: a second run on a set-up machine installs nothing and takes a few seconds.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

debian_packages=(
  build-essential cmake ninja-build ccache pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libboost1.81-dev libboost-url1.81-dev libcurl4-openssl-dev nlohmann-json3-dev rapidjson-dev libsqlite3-dev
  libssl-dev libsodium-dev libarchive-dev libmimalloc-dev brotli libbrotli-dev
  googletest libgtest-dev libgmock-dev
  nodejs chromium xvfb webkit2gtk-driver xdotool x11-apps imagemagick poppler-utils
  attr curl ca-certificates xdg-utils ripgrep librsvg2-bin webp minisign
  clang libclang-rt-14-dev clang-format clang-tidy libicu-dev
)

missing=()
for p in "${debian_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if [ -f "$here/web/package-lock.json" ]; then
  stamp="$here/web/node_modules/.setup-stamp"
  if [ ! -f "$stamp" ] || [ "$here/web/package-lock.json" -nt "$stamp" ]; then
    (cd "$here/web" && npm ci --no-audit --no-fund)
    touch "$stamp"
  fi
fi
