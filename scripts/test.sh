#!/usr/bin/env bash
# Builds everything and runs every test: the bounded fuzz runs, then the unit and end-to-end tests.
# The tests run on the optimisation users load (the install's Release flags, -O3 -DNDEBUG). One more
# build only compiles: the libraries and tests with clang (build-clang/). Warnings are errors in both.
#
# Includes must follow the layers of the README's folder map (scripts/layers.sh).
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
scripts/layers.sh
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
# The build type scripts/install.sh uses: a fault that only the optimiser brings out shows here.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DQEL7D_BENCH=ON \
      -DQEL7D_WERROR=ON "${launcher[@]}"
cmake --build build -j "$jobs"
# Every library and test program with clang too, warnings as errors; built, not run (the build/ run
# above is the one that counts): the code must stay portable C++ beyond what one compiler accepts.
cmake -S . -B build-clang -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
      -DCMAKE_CXX_COMPILER=clang++ -DBUILD_TESTING=ON -DQEL7D_BENCH=OFF -DQEL7D_WERROR=ON "${launcher[@]}" >/dev/null
cmake --build build-clang -j "$jobs"
# The parsers of outside input are fuzzed for a bounded time first, so the test summary closes the run.
scripts/fuzz.sh
# Each test runs under tools/test-reaper: a process it leaves behind is named with it and fails it.
tools/test-reaper/check_tests.sh build
ctest --test-dir build -j "$jobs" --output-on-failure --timeout 600
