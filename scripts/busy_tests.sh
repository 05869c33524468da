#!/usr/bin/env bash
# Runs the whole test suite while twice as many busy loops as there are cores run beside it, as on a
# machine that other builds keep busy: no test's verdict may depend on how fast the machine is. A
# tool for checking that, not part of the test command.
#
# By default the suite is ctest over the existing build/ (made by scripts/test.sh), as the test
# command runs it, and further arguments go to ctest (-R REGEX runs some of the tests); --full runs
# the whole test command (scripts/test.sh: builds, fuzzing and tests) under the load instead. As
# there, a test that leaves a process behind fails (tools/test-reaper).
# BUSY_LOOPS sets the number of loops. Prints the tests' summary, the time the run took and the load
# average seen; the exit status is the suite's.
set -euo pipefail
cd "$(dirname "$0")/.."
full=no
if [ "${1:-}" = "--full" ]; then
  full=yes
  shift
  if [ $# -gt 0 ]; then
    echo "busy_tests: --full runs the whole test command and takes no ctest arguments" >&2
    exit 2
  fi
fi
cores=$(nproc)
loops=${BUSY_LOOPS:-$((2 * cores))}
if [ "$full" = no ] && [ ! -f build/CTestTestfile.cmake ]; then
  echo "busy_tests: no build/ to test; run scripts/test.sh first (or pass --full)" >&2
  exit 1
fi
[ "$full" = yes ] || tools/test-reaper/check_tests.sh build "$@"

log=$(mktemp)
peak=$(mktemp)
pids=()
group=
# The suite, the loops and the load sampler end with the script, however it ends.
stop() {
  [ -n "$group" ] && kill -TERM -- "-$group" 2>/dev/null
  group=
  if [ ${#pids[@]} -gt 0 ]; then
    kill "${pids[@]}" 2>/dev/null || true
    wait "${pids[@]}" 2>/dev/null || true
  fi
  pids=()
}
trap 'stop; rm -f "$log" "$peak"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

for _ in $(seq "$loops"); do
  (while :; do :; done) &
  pids+=($!)
done
# The highest one-minute load average seen, sampled every few seconds.
(
  high=0
  while :; do
    read -r now _ </proc/loadavg
    high=$(awk -v a="$high" -v b="$now" 'BEGIN { print (b > a ? b : a) }')
    echo "$high" >"$peak"
    sleep 5
  done
) &
pids+=($!)

echo "busy_tests: $loops busy loops on $cores cores"
if [ "$full" = yes ]; then
  suite=(scripts/test.sh)
else
  suite=(ctest --test-dir build -j "$cores" --output-on-failure --timeout 600 "$@")
fi
start=$(date +%s)
# In a process group of its own, waited for in the background, so an interrupt ends it with the loops.
# shellcheck disable=SC2016  # expanded by the inner shell
setsid bash -c '"$@" 2>&1 | tee "$0"; exit "${PIPESTATUS[0]}"' "$log" "${suite[@]}" &
group=$!
rc=0
wait "$group" || rc=$?
group=
took=$(($(date +%s) - start))
read -r load _ </proc/loadavg
stop
summary=$(grep -E "tests passed, [0-9]+ tests failed out of" "$log" | tail -n 1 || true)
echo "busy_tests: ${summary:-no test summary}; ${took} s; load $load at the end, $(cat "$peak") at most;" \
     "$loops busy loops on $cores cores"
exit "$rc"
