#!/usr/bin/env bash
# Builds everything and runs every test (unit, end-to-end and the bounded fuzz runs).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DQEL7D_BENCH=ON
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure --timeout 600
if [ -x scripts/fuzz.sh ]; then scripts/fuzz.sh; fi
