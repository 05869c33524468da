#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Does nothing when all are present.
set -euo pipefail
PACKAGES=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libagg-dev libpng-dev zlib1g-dev libstb-dev libfmt-dev libutf8proc-dev
  libx11-dev libx11-xcb-dev libxcb1-dev libxcb-shm0-dev libxcb-present-dev
  libxkbcommon-dev libxkbcommon-x11-dev libdbus-1-dev libdbus-1-3 dbus-daemon
  valgrind clang-format-14
  xvfb xdotool x11-utils x11-xserver-utils x11-xkb-utils xkb-data libx11-data zenity
  e2fsprogs btrfs-progs xfsprogs mount dosfstools fusefat ntfs-3g
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
