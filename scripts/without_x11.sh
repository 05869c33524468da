#!/usr/bin/env bash
# Runs a command in a private mount namespace where the X11 client libraries are empty files, as on
# a machine without X. Exits 77 (skipped) where unprivileged namespaces are not allowed.
set -euo pipefail
libs="libX11.so.6 libX11-xcb.so.1 libxcb.so.1 libxcb-shm.so.0 libxkbcommon.so.0 libxkbcommon-x11.so.0"
unshare -rm true 2>/dev/null || { echo "without_x11: no user namespaces here; skipped" >&2; exit 77; }
exec unshare -rm bash -c '
  set -e
  for dir in /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu /usr/lib /usr/local/lib; do
    for lib in '"$libs"'; do
      [ -e "$dir/$lib" ] && mount --bind /dev/null "$dir/$lib"
    done
  done
  unset DISPLAY
  exec "$@"' bash "$@"
