#!/usr/bin/env bash
# Runs a command under a private X server (Xvfb) on a free display and stops the server afterwards.
# The tests that need a real X server run through this, so the test command needs no desktop.
# QEL7D_XVFB_SCREEN sets the screen (default 2400x1600x24).
set -euo pipefail
command -v Xvfb >/dev/null || { echo "with_xvfb: Xvfb is not installed (scripts/deps.sh installs it)" >&2; exit 1; }
dir=$(mktemp -d)
# -displayfd picks a free display and writes its number once the server accepts clients.
Xvfb -displayfd 3 -screen 0 "${QEL7D_XVFB_SCREEN:-2400x1600x24}" -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/log" &
server=$!
cleanup() {
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
# A busy machine may be slow to start the server: only a hang of two minutes gives up.
for _ in $(seq 2400); do
  [ -s "$dir/display" ] && break
  kill -0 "$server" 2>/dev/null || { cat "$dir/log" >&2; exit 1; }
  sleep 0.05
done
[ -s "$dir/display" ] || { echo "with_xvfb: the X server did not start" >&2; cat "$dir/log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$dir/display")"
export QEL7D_XVFB_PID="$server"
"$@"
