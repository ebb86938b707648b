#!/usr/bin/env bash
# Each bad ZF_ value stops the program before it starts: exit code 2 and one line on
# stderr that names the variable, after the program's name as every line it prints there. Good values reach the machine: the DOS environment
# holds the card's variables (or the host's own) and nothing else of the host's.
# Usage: e2e_settings.sh PROGRAM WORKDIR
set -u
source "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/e2e_common.sh"
touch not_a_directory

cases=(
  "ZF_CLOCK=slow"
  "ZF_CLOCK="
  "ZF_VIDEO=sdl"
  "ZF_AUDIO=out.mp3"
  "ZF_CARD=adlib"
  "ZF_KEYS=1:escape"
  "ZF_KEYS=1.5"
  "ZF_KEYS=x:esc"
  "ZF_FRAMES=not_a_directory"
  "ZF_AUDIO=no/such/dir/out.wav"
)
prefix="$(basename "$program"): "
failures=0
for case in "${cases[@]}"; do
  name=${case%%=*}
  stderr=$(env -i PATH="$PATH" ZF_CLOCK=fast ZF_VIDEO=none ZF_AUDIO=none ZF_KEYS=0:esc "$case" \
           "$program" 2>&1 >/dev/null)
  code=$?
  lines=$(printf '%s\n' "$stderr" | wc -l)
  if [[ $code -ne 2 || $lines -ne 1 || $stderr != "$prefix"*"$name"* ]]; then
    echo "FAIL $case: exit $code, stderr: $stderr"
    failures=$((failures + 1))
  fi
done
# A window asked for by name without a display: exit code 2, ZF_VIDEO named. (Display
# libraries may add lines of their own here.)
stderr=$(env -i PATH="$PATH" ZF_VIDEO=window ZF_AUDIO=none ZF_CLOCK=fast "$program" 2>&1 >/dev/null)
code=$?
if [[ $code -ne 2 || $stderr != *"ZF_VIDEO: no window"* ]]; then
  echo "FAIL ZF_VIDEO=window without a display: exit $code, stderr: $stderr"
  failures=$((failures + 1))
fi

# Good values: the program runs to the end and sees its environment.
expect_environment() {
  local expected=$1
  shift
  local seen
  seen=$(env -i PATH="$PATH" ZF_CLOCK=fast ZF_VIDEO=none ZF_AUDIO=none ZF_KEYS=0:esc,3.5:q "$@" "$program" 2>&1 \
         | grep "^zftest env" | tr -d '\r' | paste -sd '|')
  if [[ $seen != "$expected" ]]; then
    echo "FAIL environment for $*: '$seen', expected '$expected'"
    failures=$((failures + 1))
  fi
}
expect_environment "zftest env BLASTER=A220 I5 D1 H5 T6"
expect_environment "zftest env BLASTER=A220 I5 D1 T4" ZF_CARD=sbpro
expect_environment "zftest env ULTRASND=240,1,1,11,7|zftest env INTERWAVE=C:\\IW" ZF_CARD=interwave HOME=/root
expect_environment "zftest env BLASTER=A240 I7 D3|zftest env ULTRASND=240,1,1,11,7" ZF_CARD=gus BLASTER="A240 I7 D3"
expect_environment "" ZF_CARD=none
exit $((failures > 0))
