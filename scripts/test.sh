#!/usr/bin/env bash
# Builds everything and runs every test: the bounded fuzz runs, then the unit and end-to-end tests.
#
# STRICT_CHECKS: "on" builds with warnings as errors and checks the tracked C++ sources against
# .clang-format (scripts/format.sh rewrites them). Off while many changes are landing at once;
# it becomes "on" once they have (set it here, or in the environment for one run).
STRICT_CHECKS=${STRICT_CHECKS:-off}
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=$(nproc)
werror=OFF
if [ "$STRICT_CHECKS" = on ]; then
  werror=ON
  scripts/format.sh --check
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DQEL7D_BENCH=ON \
      -DQEL7D_WERROR="$werror"
cmake --build build -j "$jobs"
# The parsers of outside input are fuzzed for a bounded time first, so the test summary closes the run.
scripts/fuzz.sh
ctest --test-dir build -j "$jobs" --output-on-failure --timeout 600
