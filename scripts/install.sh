#!/usr/bin/env bash
# Builds the plug-in in release mode and installs it for the hosts of this user.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DQEL7D_BENCH=OFF
cmake --build build-release -j "$(nproc)"
module=build-release/qel7d-plugin/qel-7d.so
if [ ! -f "$module" ]; then
  echo "built; the plug-in module does not exist yet, nothing installed"
  exit 0
fi
install -D -m 0755 "$module" "$HOME/.clap/qel-7d.clap"
install -D -m 0755 "$module" "$HOME/.vst3/qel-7d.vst3/Contents/x86_64-linux/qel-7d.so"
echo "installed $HOME/.clap/qel-7d.clap and $HOME/.vst3/qel-7d.vst3"
