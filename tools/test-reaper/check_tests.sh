#!/usr/bin/env bash
# tools/test-reaper/check_tests.sh BUILD_FOLDER [CTEST_ARGS...]
# Fails, naming them, when some tests of the build (those the ctest arguments pick) do not run under
# qel7d-test-reaper: a process such a test left behind would go unnoticed. The test command runs it
# before the tests.
set -euo pipefail
bare=$(ctest --test-dir "$1" -N -V "${@:2}" | awk '
  /^[0-9]+: Test command: / { reaped[$1] = ($4 ~ /\/qel7d-test-reaper$/) }
  /^ *Test +#[0-9]+: / { n = $2; sub(/^#/, "", n); if (!reaped[n]) { $1 = $2 = ""; print "  " substr($0, 3) } }')
if [ -n "$bare" ]; then
  echo "check_tests: these tests do not run under qel7d-test-reaper (see cmake/component.cmake):" >&2
  echo "$bare" >&2
  exit 1
fi
