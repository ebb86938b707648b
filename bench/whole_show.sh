#!/usr/bin/env bash
# What the whole show costs, as a user runs it:
#   bench/whole_show.sh [ZFDEMO [BASE_ZFDEMO]]
# ZFDEMO defaults to build/host/zfdemo; with BASE_ZFDEMO every figure is measured for
# both executables in the same run and printed side by side (base first).
#
#  1. Real time, headless (ZF_VIDEO=none, default card, the audio device SDL finds;
#     SDL_AUDIODRIVER=dummy stands in for one on a machine without sound): the show's
#     first STRETCH seconds (ZF_KEYS=STRETCH:esc ends it). CPU time as a share of wall
#     time and wake-ups a second (voluntary and involuntary context switches of all the
#     process's threads, from GNU time). Beside it the work itself: the same stretch in
#     fast mode, its CPU time as a share of the stretch.
#  2. Start-up: process start to the first frame handed to the recorder, median of
#     RUNS runs in real time with the default card and audio device. The start is taken
#     by the shell just before it replaces itself with the program; the first frame is
#     the birth time of the recorder's first PNG, which the recorder creates as soon as
#     the frame is handed over (its modification time would add the PNG encoding).
#  3. Fast mode, whole show to a WAV, per card: virtual seconds (the WAV's length) per
#     wall second, median of RUNS runs, beside the run with no card.
# Not part of the test suite. Figures are whole processes on a shared machine: compare
# the columns of one run, not runs of different days.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
new=$(readlink -f "${1:-$here/build/host/zfdemo}")
base=${2:+$(readlink -f "$2")}
stretch=${STRETCH:-10}
runs=${RUNS:-5}
cards=(none sb16 sbpro sb20 sb15 sb10 gus interwave)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for tool in /usr/bin/time bc; do
    command -v "$tool" >/dev/null || { echo "whole_show.sh: needs $tool" >&2; exit 2; }
done
bins=("$new")
[[ -n "$base" ]] && bins=("$base" "$new")

median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

# Runs the program under GNU time with extra environment; prints "wall cpu switches".
timed() {
    local bin=$1; shift
    /usr/bin/time -o "$work/time" -f '%e %U %S %w %c' env "$@" "$bin" >/dev/null 2>"$work/stderr" </dev/null || true
    awk '{printf "%s %.3f %d\n", $1, $2 + $3, $4 + $5}' "$work/time"
}

# Section 1: real time.
echo "== real time, headless, first ${stretch} s (SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-unset})"
printf '%-40s %12s %12s %14s\n' program "CPU % core" "wake-ups/s" "work alone %"
for bin in "${bins[@]}"; do
    read -r wall cpu switches < <(timed "$bin" ZF_VIDEO=none ZF_KEYS="$stretch:esc")
    read -r _ work_cpu _ < <(timed "$bin" ZF_CLOCK=fast ZF_VIDEO=none ZF_AUDIO=none ZF_KEYS="$stretch:esc")
    printf '%-40s %12.2f %12.0f %14.2f\n' "$bin" "$(bc -l <<<"100 * $cpu / $wall")" \
        "$(bc -l <<<"$switches / $wall")" "$(bc -l <<<"100 * $work_cpu / $stretch")"
done

# Section 2: start-up.
first_frame_ms() {
    local bin=$1 frames=$work/frames
    rm -rf "$frames"
    mkdir -p "$frames"
    (
        export ZF_VIDEO=none ZF_FRAMES="$frames" ZF_KEYS=0.2:esc
        printf '%s\n' "$EPOCHREALTIME" >"$work/start"
        exec "$bin" >/dev/null 2>&1 </dev/null
    ) || true
    local born
    born=$(stat -c %.9W "$frames/frame_000001.png")
    bc -l <<<"1000 * ($born - $(cat "$work/start"))"
}
echo "== start-up: process start to the first frame, median of $runs runs (ms)"
for bin in "${bins[@]}"; do
    samples=()
    for ((i = 0; i < runs; ++i)); do
        samples+=("$(first_frame_ms "$bin")")
    done
    printf '%-40s %8.1f   (%s)\n' "$bin" "$(printf '%s\n' "${samples[@]}" | median)" \
        "$(printf '%.0f ' "${samples[@]}")"
done

# Section 3: fast mode per card.
show_seconds() { bc -l <<<"($(stat -c %s "$1") - 44) / 4 / 44100"; }
echo "== fast mode, whole show to a WAV: multiple of real time (median of $runs), and cost against no card"
header=$(printf '%-10s' card)
for bin in "${bins[@]}"; do header+=$(printf ' | %10s %8s' "x real" "cost"); done
echo "$header   (${bins[*]})"
declare -A none_rate
for card in "${cards[@]}"; do
    line=$(printf '%-10s' "$card")
    for bin in "${bins[@]}"; do
        rates=()
        for ((i = 0; i < runs; ++i)); do
            read -r wall _ _ < <(timed "$bin" ZF_CLOCK=fast ZF_VIDEO=none ZF_CARD="$card" ZF_AUDIO="$work/show.wav")
            rates+=("$(bc -l <<<"$(show_seconds "$work/show.wav") / $wall")")
        done
        rate=$(printf '%s\n' "${rates[@]}" | median)
        [[ "$card" == none ]] && none_rate[$bin]=$rate
        line+=$(printf ' | %10.0f %7.2fx' "$rate" "$(bc -l <<<"${none_rate[$bin]} / $rate")")
    done
    echo "$line"
done
