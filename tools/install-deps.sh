#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when some are
# missing: as root with apt-get, otherwise by saying what to install.
set -euo pipefail

packages=(cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          libncurses-dev libvterm-dev libcurl4-openssl-dev clang-format tmux python3
          libboost-dev chromium openssl socat clang libclang-rt-14-dev clang-tidy lld)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# The web console's npm packages (xterm.js, and puppeteer-core for its
# browser tests): Debian's nodejs and npm, unless a node with npm is there.
command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages: ${missing[*]}" >&2
  echo "install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y "${missing[@]}"
