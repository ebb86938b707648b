#!/usr/bin/env bash
# Text mode in a terminal: the test program runs in a tmux pane; its text screen is drawn
# there (CP437 as Unicode, colours), a key typed in the pane reaches it, and after every
# way out (return, DOS 4Ch, Ctrl+C) the terminal's modes and cursor are as before.
# Usage: e2e_tmux.sh PROGRAM WORKDIR
set -euo pipefail
source "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/e2e_common.sh"

socket="zf_host_e2e_$$"
tmux_() { tmux -L "$socket" -f /dev/null "$@"; }
trap 'tmux_ kill-server 2>/dev/null || true' EXIT
tmux_ new-session -d -x 100 -y 30 -s e2e "env -i PATH=$PATH TERM=screen HOME=$workdir bash --norc --noprofile"

# Polls until the pane shows a text (fixed string), up to about 30 s (a loaded host).
wait_for_text() {
  for _ in $(seq 1 300); do
    if tmux_ capture-pane -p -t e2e | grep -qF -- "$1"; then
      return 0
    fi
    sleep 0.1
  done
  echo "pane never showed: $1"
  tmux_ capture-pane -p -t e2e
  return 1
}

# One run: Esc ends the picture at once (a scripted key), the text screen waits for a key.
# perl's system() waits with SIGINT ignored and writes the program's status (128 + the
# signal when one ended it), so the shell's command line goes on after a Ctrl+C.
start_run() {
  tmux_ send-keys -t e2e "clear; stty -g >before.$1; ZF_CLOCK=realtime ZF_VIDEO=none ZF_AUDIO=none ZF_KEYS=0.1:esc perl -e 'system(@ARGV); open(my \$f, \">rc.$1\"); print \$f ((\$? & 127) ? 128 + (\$? & 127) : \$? >> 8)' $program; stty -g >after.$1" Enter
}

wait_done() {
  for _ in $(seq 1 300); do
    [[ -s after.$1 ]] && return 0
    sleep 0.1
  done
  echo "run $1 did not end"
  return 1
}

check_restored() {
  cmp -s "before.$1" "after.$1" || { echo "run $1: terminal modes not restored"; exit 1; }
  [[ $(tmux_ display -p -t e2e '#{cursor_flag}') == 1 ]] || { echo "run $1: cursor left hidden"; exit 1; }
}

# Return: the screen drawn, a typed key read by the program.
start_run return
wait_for_text "ZFTEST ticks"
wait_for_text "╔══╗ ☺ press a key"
tmux_ capture-pane -e -p -t e2e >screen.ansi
grep -q $'\e\\[[0-9;]*44m' screen.ansi || { echo "no blue background in the drawn screen"; exit 1; }
tmux_ send-keys -t e2e k
wait_done return
[[ $(cat rc.return) == 0 ]] || { echo "exit code $(cat rc.return)"; exit 1; }
wait_for_text "text key 256B"
check_restored return

# DOS 4Ch with code 3 ('x'), with the text still on the screen.
start_run exit
wait_for_text "ZFTEST ticks"
tmux_ send-keys -t e2e x
wait_done exit
[[ $(cat rc.exit) == 3 ]] || { echo "DOS 4Ch exit code $(cat rc.exit)"; exit 1; }
check_restored exit

# Ctrl+C: SIGINT ends the process, the terminal is given back first.
start_run interrupt
wait_for_text "ZFTEST ticks"
tmux_ send-keys -t e2e C-c
wait_done interrupt
[[ $(cat rc.interrupt) == 130 ]] || { echo "Ctrl+C exit code $(cat rc.interrupt)"; exit 1; }
check_restored interrupt
echo "terminal drawn and restored"
