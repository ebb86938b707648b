#!/usr/bin/env bash
# The card sits where the DOS environment says: each BLASTER with each Sound Blaster
# model, and each ULTRASND with each wavetable card, either plays music in every second
# of the fast show or stops before it starts with exit code 2 and one line naming the
# variable (a place no card of that model can be set to). An empty value, or one of
# spaces, counts as not set.
# Usage: e2e_card_env.sh ZFDEMO WORKDIR CHECKER
set -u
checker=$(readlink -f "$3")
source "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/e2e_common.sh"

sb_models=(sb16 sbpro sb20 sb15 sb10)
# BLASTER|what each model above does with it: M plays music, 2 stops at the start.
sb_cases=(
  "A220 I7 D1 H5 T6|M 2 2 2 2"
  "|M M M M M"
  "   |M M M M M"
  "A220 I2 D3 H5|M M M M M"
  "A260 I9 D0 H6|M M M M M"
  "A220 I5 D1 T4|2 M 2 2 2"
  "a240 i10 d3 h7 p330|M M 2 2 2"
  "A210 I3 D1 T1|2 2 2 M M"
  "A2E0 I5 D1 H5|2 2 2 2 2"
  "A220 I7 D2|2 2 2 2 2"
)
gf1_models=(gus interwave)
gf1_cases=(
  "|M M"
  "   |M M"
  "220,5,5,11,7|M M"
  " 2 6 0|M M"
  "210|M M"
  "2A0,1,1|2 2"
  "280,1,1,11,7|2 2"
  "22|2 2"
)

# run VARIABLE VALUE CARD EXPECTED WAV: one fast run of the first 11 seconds.
run() {
  local variable=$1 value=$2 card=$3 expected=$4 wav=$5
  local label="$card with $variable=\"$value\""
  env -i PATH="$PATH" ZF_CLOCK=fast ZF_VIDEO=none ZF_AUDIO="$wav" ZF_KEYS=11:esc ZF_CARD="$card" \
      "$variable=$value" "$program" >"$wav.out" 2>"$wav.err"
  local code=$?
  if [[ $expected == M ]]; then
    if [[ $code -ne 0 ]] || ! grep -q joo "$wav.out"; then
      fail "$label: exit $code, stderr: $(cat "$wav.err")"
      return
    fi
    echo "$wav" >>"$variable.wavs"
    return
  fi
  if [[ $code -ne 2 || $(wc -l <"$wav.err") -ne 1 ]] || ! grep -q "^zfdemo: $variable: bad value" "$wav.err" ||
     [[ -e $wav ]]; then
    fail "$label: exit $code, stderr: $(cat "$wav.err")"
  fi
}

# cases MODELS-ARRAY VARIABLE CASE...
check_cases() {
  local -n models=$1
  local variable=$2
  shift 2
  local n=0
  for case in "$@"; do
    local value=${case%%|*}
    read -r -a expected <<<"${case#*|}"
    for i in "${!models[@]}"; do
      run "$variable" "$value" "${models[$i]}" "${expected[$i]}" "$variable-$n-${models[$i]}.wav"
    done
    n=$((n + 1))
  done
}

check_cases sb_models BLASTER "${sb_cases[@]}"
check_cases gf1_models ULTRASND "${gf1_cases[@]}"

# Every card that started played music in every second after the first, with a loudness
# envelope that follows the first recording's of its family.
for variable in BLASTER ULTRASND; do
  mapfile -t wavs <"$variable.wavs"
  "$checker" "${wavs[@]}" >"$variable.loudness" || { cat "$variable.loudness"; fail "$variable: no music"; }
done
rm -f ./*.wav
exit $((failures > 0))
