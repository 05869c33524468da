#!/usr/bin/env bash
# Checks that the components include only from their own layer or the layers below it, in the order
# the README's folder map gives. Tests, fuzzers, benchmarks, tools and the test kits sit above every
# layer and are not checked. Prints each include that reaches up and fails when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

# Bottom first; a folder may include itself and anything listed before it.
LAYERS=(
  base
  platform/ring platform/dl platform/clap platform/vst3 platform/raster platform/font platform/x11
  platform/dialogs
  ondrel-core/input
  ondrel-model ondrel-bridge
  korvane-dsp qel7d/engine
  ondrel-core ondrel-text
  ondrel/messages.h ondrel/presets ondrel/panels
  ondrel/editor
  ondrel-host-native
  ondrel-clap
  qel7d
  qel7d-plugin
)

# The layer of a path: the longest listed folder it lies in, or -1. Set in $LAYER; remembered by
# folder, since most paths share a few.
declare -A SEEN=()
layer_of() {
  local path=$1 key=${1%/*} best=-1 len=0 i
  [[ $path == ondrel/messages.h ]] && key=$path
  if [[ -n ${SEEN[$key]:-} ]]; then
    LAYER=${SEEN[$key]}
    return
  fi
  for i in "${!LAYERS[@]}"; do
    local l=${LAYERS[$i]}
    if [[ $path == "$l" || $path == "$l"/* ]] && ((${#l} > len)); then
      best=$i
      len=${#l}
    fi
  done
  SEEN[$key]=$best
  LAYER=$best
}

bad=0
while IFS= read -r file; do
  case $file in */tests/* | */fuzz/* | bench/* | tools/* | testkit* | build*) continue ;; esac
  layer_of "$file"
  from=$LAYER
  ((from >= 0)) || continue
  while IFS= read -r included; do
    layer_of "$included"
    to=$LAYER
    ((to >= 0)) || continue
    if ((to > from)); then
      echo "$file includes $included, a layer above it"
      bad=1
    fi
  done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done < <(git ls-files '*.h' '*.cpp' '*.inc')

if ((bad)); then
  echo "layers: includes reach up (see above)" >&2
  exit 1
fi
echo "layers: every include stays in its layer or below"
