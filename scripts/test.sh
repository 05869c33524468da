#!/usr/bin/env bash
# Builds everything and runs every test: the bounded fuzz runs, then the unit and end-to-end tests.
#
# Warnings are errors. FORMAT_CHECK: "on" (the default) also checks the tracked C++ sources
# against .clang-format (scripts/format.sh rewrites them); "off" skips that check.
FORMAT_CHECK=${FORMAT_CHECK:-on}
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=$(nproc)
if [ "$FORMAT_CHECK" = on ]; then
  scripts/format.sh --check
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DQEL7D_BENCH=ON \
      -DQEL7D_WERROR=ON
cmake --build build -j "$jobs"
# The parsers of outside input are fuzzed for a bounded time first, so the test summary closes the run.
scripts/fuzz.sh
ctest --test-dir build -j "$jobs" --output-on-failure --timeout 600
