#!/usr/bin/env bash
# The window's display goes away mid-run, with the program started from a terminal (a
# tmux pane, so its keys are read in key mode): once by killing the X server, once by
# killing the window's client from the display (as a window manager's kill does); and
# the display refuses the program's requests, its window destroyed by another client.
# Each time the run stops through the usual tear-down with exit code 3 and one line on
# stderr, the terminal's modes are as before, the WAV header's sizes match the data
# written and frames.tsv is whole.
# Usage: e2e_display_lost.sh PROGRAM WORKDIR X_POKE
set -euo pipefail
source "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/e2e_common.sh"
poke=$(readlink -f "$3")

socket="zf_host_e2e_lost_$$"
tmux_() { tmux -L "$socket" -f /dev/null "$@"; }
xvfb_pid=""
cleanup() {
  tmux_ kill-server 2>/dev/null || true
  stop_x
}
trap cleanup EXIT
tmux_ new-session -d -x 100 -y 30 -s e2e "env -i PATH=$PATH TERM=screen HOME=$workdir bash --norc --noprofile"

# One run NAME of the program in the window, its files NAME.wav and NAME_frames; perl
# writes its exit status, stty the terminal's modes before and after.
start_run() {
  local name=$1
  tmux_ send-keys -t e2e "stty -g >before.$name; DISPLAY=$display ZF_CLOCK=realtime ZF_VIDEO=window ZF_AUDIO=$name.wav ZF_FRAMES=${name}_frames perl -e 'system(@ARGV); open(my \$f, \">rc.$name\"); print \$f ((\$? & 127) ? 128 + (\$? & 127) : \$? >> 8)' $program 2>err.$name; stty -g >after.$name" Enter
  for _ in $(seq 1 300); do
    [[ $(find "${name}_frames" -name 'frame_*.png' 2>/dev/null | wc -l) -ge 3 ]] && return 0
    sleep 0.1
  done
  echo "run $name never showed its picture"
  exit 1
}

check_run() {
  local name=$1 message=$2
  for _ in $(seq 1 300); do
    [[ -s after.$name ]] && break
    sleep 0.1
  done
  [[ -s after.$name ]] || { echo "run $name did not end"; exit 1; }
  [[ $(cat "rc.$name") == 3 ]] || { echo "run $name: exit code $(cat "rc.$name")"; cat "err.$name"; exit 1; }
  if [[ $(wc -l <"err.$name") != 1 ]] || ! grep -q "^$(basename "$program"): .*$message" "err.$name"; then
    echo "run $name: stderr is not the one line on \"$message\":"
    cat "err.$name"
    exit 1
  fi
  cmp -s "before.$name" "after.$name" || { echo "run $name: terminal modes not restored"; exit 1; }
  check_outputs_finished "$name.wav" "${name}_frames"
}

start_x
start_run server
stop_x
check_run server "display went away"

start_x
start_run client
window=$(DISPLAY=$display xdotool search --name '^Zefrune$' | head -1)
DISPLAY=$display xdotool windowkill "$window"
check_run client "display went away"

start_run destroyed
window=$(DISPLAY=$display xdotool search --name '^Zefrune$' | head -1)
DISPLAY=$display "$poke" destroy "$window"
check_run destroyed "display refused a request"
echo "display lost or refusing: runs torn down, terminal and files whole"
