#!/usr/bin/env bash
# Builds every fuzz target of the repository (<component>/fuzz/*_fuzz.cpp, made into libFuzzer
# programs by the component function with -DQEL7D_FUZZ=ON) with clang, ASan and UBSan in
# build-fuzz/, and runs each for a bounded time. A target may keep seed inputs in a folder beside
# it named <target>.seeds/.
# Environment: FUZZ_SECONDS (default 20) per target, FUZZ_FILTER (substring of the target name),
# FUZZ_JOBS (build jobs, default 3).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out="$root/build-fuzz"
seconds=${FUZZ_SECONDS:-20}
filter=${FUZZ_FILTER:-}
jobs=${FUZZ_JOBS:-3}

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
      -DCMAKE_CXX_COMPILER=clang++ -DQEL7D_FUZZ=ON -DBUILD_TESTING=OFF -DQEL7D_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build "$out" -j "$jobs" -t fuzz_targets

mapfile -t targets < <(grep -v '^$' "$out/fuzz_targets.txt" | sort)
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no targets"
  exit 0
fi

failed=()
for line in "${targets[@]}"; do
  read -r bin seed_dir <<<"$line"
  name=$(basename "$bin")
  [ -n "$filter" ] && [[ "$name" != *"$filter"* ]] && continue
  corpus="$out/corpus/$name"
  mkdir -p "$corpus"
  seeds=()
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
