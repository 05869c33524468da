#!/usr/bin/env bash
# Builds every fuzz target of the repository (<component>/fuzz/*_fuzz.cpp, made into libFuzzer
# programs by the component function with -DQEL7D_FUZZ=ON) with clang, ASan and UBSan in
# build-fuzz/, and runs each for a bounded time, several at once. A target may keep seed inputs in
# a folder beside it named <target>.seeds/. An input that runs longer than the timeout fails its
# target: every input is meant to return promptly, however hostile.
# Environment: FUZZ_SECONDS (default 60) per target, FUZZ_TIMEOUT (default 60) seconds per input
# (a watchdog for a hang, long enough that a busy machine fails no input),
# FUZZ_FILTER (substring of the target name), FUZZ_JOBS (build jobs and targets run at once,
# default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out="$root/build-fuzz"
seconds=${FUZZ_SECONDS:-60}
timeout=${FUZZ_TIMEOUT:-60}
filter=${FUZZ_FILTER:-}
jobs=${FUZZ_JOBS:-$(nproc)}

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

# One target's run; its outcome goes to <name>.result beside its log.
run() {
  local name=$1 bin=$2 seed_dir=$3
  local corpus="$out/corpus/$name" seeds=()
  mkdir -p "$corpus"
  [ -d "$seed_dir" ] && seeds=("$seed_dir")
  if (cd "$out" && "$bin" -max_total_time="$seconds" -timeout="$timeout" -print_final_stats=1 \
        -artifact_prefix="$out/$name-" "$corpus" "${seeds[@]}" >"$out/$name.log" 2>&1); then
    echo passed >"$out/$name.result"
  else
    echo failed >"$out/$name.result"
  fi
}

names=()
running=0
for line in "${targets[@]}"; do
  read -r bin seed_dir <<<"$line"
  name=$(basename "$bin")
  [ -n "$filter" ] && [[ "$name" != *"$filter"* ]] && continue
  names+=("$name")
  rm -f "$out/$name.result"
  echo "fuzz: running $name for ${seconds}s"
  run "$name" "$bin" "$seed_dir" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

failed=()
for name in "${names[@]}"; do
  if [ "$(cat "$out/$name.result" 2>/dev/null)" = passed ]; then
    echo "fuzz: $name: $(grep -E '^stat::number_of_executed_units' "$out/$name.log" | awk '{print $2}') inputs," \
         "$(grep -E '^stat::average_exec_per_sec' "$out/$name.log" | awk '{print $2}') a second"
  else
    tail -n 40 "$out/$name.log" >&2
    failed+=("$name")
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: FAILED: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz: all targets passed"
