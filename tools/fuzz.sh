#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang and runs each for a short time (the
# first argument, in seconds; 60 by default), up to nproc targets at once. Each target
# starts from the committed seed corpus in fuzz/corpus/ and keeps what it finds in
# build-fuzz/corpus/. A crash, a leak, a sanitizer report or a hang fails the run; the
# input that caused it is left in build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=build-fuzz

# ZF_FUZZ leaves out the front ends and benchmarks, which cannot link the instrumented
# libraries.
CC=clang CXX=clang++ cmake -S . -B "$build" -DZF_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)"

# target, seed folder, extra options. The UltraSound uploads each sample byte through
# the card's ports: its inputs are kept smaller so that it still runs many of them.
targets=(
  "song_sb song"
  "song_gus song -max_len=32768"
  "song_nosound song"
  "pack pack"
  "pcx pcx"
  "environment environment"
)

mkdir -p "$build/artifacts" "$build/logs"
run_target() {
  local name=$1 seeds=$2
  shift 2
  mkdir -p "$build/corpus/$name"
  "$build/fuzz/zf_fuzz_$name" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$name-" "$@" "$build/corpus/$name" "fuzz/corpus/$seeds" \
    >"$build/logs/$name.log" 2>&1
}

rm -f "$build"/logs/*.rc
running=0
for entry in "${targets[@]}"; do
  read -r -a fields <<<"$entry"
  if ((running >= $(nproc))); then
    wait -n || true
    running=$((running - 1))
  fi
  (
    status=0
    run_target "${fields[@]}" || status=$?
    echo "$status" >"$build/logs/${fields[0]}.rc"
  ) &
  running=$((running + 1))
done
wait

failed=0
passed=0
for entry in "${targets[@]}"; do
  name=${entry%% *}
  log="$build/logs/$name.log"
  if [ "$(cat "$build/logs/$name.rc")" = 0 ]; then
    runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')
    echo "fuzz $name: $runs inputs, no failure"
    passed=$((passed + 1))
  else
    echo "fuzz $name: FAILED (log: $log)"
    tail -n 40 "$log"
    failed=$((failed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
((failed == 0))
