#!/usr/bin/env bash
# Installs everything the build and the tests need on a fresh Debian 12 machine.
# Debian packages through apt-get, the page-test packages through npm ci.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config git
  libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev libsqlite3-dev sqlite3
  nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev libssl-dev
  libcurl4-openssl-dev xdg-utils
  xvfb xauth xdotool dbus-x11 at-spi2-core iproute2
  chromium poppler-utils fonts-dejavu-core
  # tests: the independent reader of the XLS workbooks the program writes
  python3-xlrd
  # tests: the throw-away certificate of the loopback HTTPS server
  openssl
  # run time: the fonts the page's style sheets name (Liberation Sans is metric-compatible with Arial)
  fonts-inter fonts-liberation2
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)
if [ "${#missing[@]}" -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if [ -f package-lock.json ]; then
  if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
    npm ci --no-audit --no-fund
  fi
fi
