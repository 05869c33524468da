#!/usr/bin/env bash
# Builds every fuzz target of the repository (*/fuzz/*_fuzz.cpp) with libFuzzer, ASan and UBSan and
# runs each for a bounded time. A target names the library sources it needs in comment lines
#   // fuzz-sources: path/a.cpp path/b.cpp      (paths from the repository root)
#   // fuzz-flags: -DSOMETHING -lfoo            (optional extra compiler/linker arguments)
# and may keep seed inputs in a folder beside it named <target>.seeds/.
# Environment: FUZZ_SECONDS (default 20) per target, FUZZ_FILTER (substring of the target name).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out="$root/build-fuzz"
seconds=${FUZZ_SECONDS:-20}
filter=${FUZZ_FILTER:-}
cxx=${FUZZ_CXX:-clang++}
mkdir -p "$out"

mapfile -t targets < <(find . -path ./build -prune -o -path ./build-fuzz -prune -o -path ./.git -prune \
                         -o -path '*/fuzz/*_fuzz.cpp' -type f -print | sed 's|^\./||' | sort)
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no targets"
  exit 0
fi

failed=()
for src in "${targets[@]}"; do
  name=$(basename "$src" .cpp)
  [ -n "$filter" ] && [[ "$name" != *"$filter"* ]] && continue
  sources=$(sed -n 's|^[[:space:]]*//[[:space:]]*fuzz-sources:||p' "$src" | tr '\n' ' ')
  flags=$(sed -n 's|^[[:space:]]*//[[:space:]]*fuzz-flags:||p' "$src" | tr '\n' ' ')
  bin="$out/$name"
  echo "fuzz: building $name"
  # shellcheck disable=SC2086
  if ! "$cxx" -std=gnu++20 -O1 -g -fno-omit-frame-pointer -ffp-contract=off -msse2 -DFMT_HEADER_ONLY \
       -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
       -I"$root" "$src" $sources $flags -o "$bin"; then
    failed+=("$name (build)")
    continue
  fi
  corpus="$out/corpus/$name"
  mkdir -p "$corpus"
  seeds=()
  seed_dir="$root/$(dirname "$src")/$name.seeds"
  [ -d "$seed_dir" ] && seeds=("$seed_dir")
  echo "fuzz: running $name for ${seconds}s"
  if ! (cd "$out" && "$bin" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$out/$name-" \
          "$corpus" "${seeds[@]}" >"$out/$name.log" 2>&1); then
    tail -n 40 "$out/$name.log" >&2
    failed+=("$name")
  else
    grep -E '^(stat::number_of_executed_units|Done)' "$out/$name.log" || true
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: FAILED: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz: all targets passed"
