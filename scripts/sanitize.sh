#!/usr/bin/env bash
# Builds the tests at the install's optimisation (Release, -O3) under sanitizers and runs them all.
# SANITIZER picks them: "address" (the default) for the address and undefined-behaviour sanitizers
# in build-sanitize/, "thread" for the thread sanitizer in build-tsan/. Not part of scripts/test.sh:
# it takes several times as long. Objects kept for the process's whole life on purpose are marked
# where they are made (base/kept.h), so a leak report names a real leak; any thread-sanitizer report
# fails its test. The tests that run a program under valgrind are left out: valgrind cannot run a
# sanitized program.
# Environment: SANITIZER, SANITIZE_JOBS (build and test jobs, default: every core), and any ctest
# arguments after the script's name (for example -R preset).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${SANITIZE_JOBS:-$(nproc)}
sanitizer=${SANITIZER:-address}
case "$sanitizer" in
  address)
    dir=build-sanitize
    sanitize="address,undefined"
    flags="-fno-sanitize-recover=undefined"
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    ;;
  thread)
    dir=build-tsan
    sanitize="thread"
    flags=""
    export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
    ;;
  *)
    echo "sanitize: SANITIZER is \"address\" or \"thread\", not \"$sanitizer\"" >&2
    exit 2
    ;;
esac
scripts/deps.sh
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
flags="-g -fsanitize=$sanitize $flags -fno-omit-frame-pointer"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DQEL7D_BENCH=OFF \
      -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=$sanitize" \
      -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=$sanitize" -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=$sanitize" \
      "${launcher[@]}" >/dev/null
cmake --build "$dir" -j "$jobs"
tools/test-reaper/check_tests.sh "$dir"
ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 1800 \
      -E 'ModuleExit\.TheFactorySurvivesTheExitHandlers|qel7d_module_exit_while_held' "$@"
