#!/usr/bin/env bash
# Each bad ZF_ value stops the program before it starts: exit code 2 and one line on
# stderr that names the variable. Usage: e2e_settings_errors.sh PROGRAM WORKDIR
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
failures=0
for case in "${cases[@]}"; do
  name=${case%%=*}
  stderr=$(env -i PATH="$PATH" ZF_CLOCK=fast ZF_VIDEO=none ZF_AUDIO=none ZF_KEYS=0:esc "$case" \
           "$program" 2>&1 >/dev/null)
  code=$?
  lines=$(printf '%s\n' "$stderr" | wc -l)
  if [[ $code -ne 2 || $lines -ne 1 || $stderr != *"$name"* ]]; then
    echo "FAIL $case: exit $code, stderr: $stderr"
    failures=$((failures + 1))
  fi
done
# A good set of values runs to the end.
env -i PATH="$PATH" ZF_CLOCK=fast ZF_VIDEO=none ZF_AUDIO=none ZF_KEYS=0:esc,3.5:q "$program" >/dev/null 2>&1 \
  || { echo "FAIL good settings: exit $?"; failures=$((failures + 1)); }
exit $((failures > 0))
