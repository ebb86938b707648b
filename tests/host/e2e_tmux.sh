#!/usr/bin/env bash
# Text mode in a terminal: the test program runs in a tmux pane; its text screen is drawn
# there (CP437 as Unicode, colours), keys typed in the pane reach it in text mode and in
# mode 13h (Esc ends its picture, and the show when given), Ctrl+C and SIGTERM end a run
# through the normal tear-down (WAV header and frames.tsv complete), and after every way
# out (return, DOS 4Ch, Ctrl+C) the terminal's modes and cursor are as before, also with
# stdout in a file and with two runs sharing the pane; a pane too small for the text
# screen is named in one line.
# Usage: e2e_tmux.sh PROGRAM WORKDIR [SHOW]
set -euo pipefail
source "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/e2e_common.sh"
show=${3:+$(readlink -f "$3")}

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

# One run NAME PROGRAM [VAR=VALUE...], in realtime without a window and without sound
# unless the variables say otherwise. perl's system() waits with SIGINT ignored and
# writes the program's status (128 + the signal when one ended it), so the shell's
# command line goes on after a Ctrl+C.
start_run() {
  local name=$1 run_program=$2
  shift 2
  tmux_ send-keys -t e2e "clear; stty -g >before.$name; ZF_CLOCK=realtime ZF_VIDEO=none ZF_AUDIO=none $* perl -e 'system(@ARGV); open(my \$f, \">rc.$name\"); print \$f ((\$? & 127) ? 128 + (\$? & 127) : \$? >> 8)' $run_program; stty -g >after.$name" Enter
}

# Polls until a frames.tsv lists a mode 13h frame, up to about 30 s. (frames.tsv is
# written in blocks, so this may come seconds after the picture started.)
wait_for_picture() {
  for _ in $(seq 1 300); do
    grep -q $'\t13h\t' "$1/frames.tsv" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "no mode 13h frame in $1"
  return 1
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
start_run return "$program" ZF_KEYS=0.1:esc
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
start_run exit "$program" ZF_KEYS=0.1:esc
wait_for_text "ZFTEST ticks"
tmux_ send-keys -t e2e x
wait_done exit
[[ $(cat rc.exit) == 3 ]] || { echo "DOS 4Ch exit code $(cat rc.exit)"; exit 1; }
check_restored exit

# Esc typed in the pane during mode 13h reaches the program: its picture ends early
# (under 420 ticks) with Esc read, and the pane shows no echoed "^[". The program prints
# its environment just before it sets mode 13h.
start_run escape "$program"
wait_for_text "zftest env"
sleep 0.3
tmux_ send-keys -t e2e Escape
wait_for_text "ZFTEST ticks"
ticks=$(tmux_ capture-pane -p -t e2e | sed -n 's/.*ZFTEST ticks \([0-9]*\).*/\1/p')
[[ $ticks -lt 420 ]] || { echo "Esc in mode 13h did not end the picture: $ticks ticks"; exit 1; }
tmux_ send-keys -t e2e k
wait_done escape
[[ $(cat rc.escape) == 0 ]] || { echo "exit code $(cat rc.escape) after Esc"; exit 1; }
wait_for_text "picture key 011B text key 256B"
if tmux_ capture-pane -p -t e2e | grep -qF '^['; then
  echo "Esc echoed in the pane"
  exit 1
fi
check_restored escape

# Ctrl+C in text mode, the screen drawn: the run stops with 130 through the tear-down.
start_run interrupt "$program" ZF_KEYS=0.1:esc ZF_AUDIO=interrupt.wav ZF_FRAMES=interrupt_frames
wait_for_text "ZFTEST ticks"
tmux_ send-keys -t e2e C-c
wait_done interrupt
[[ $(cat rc.interrupt) == 130 ]] || { echo "Ctrl+C exit code $(cat rc.interrupt)"; exit 1; }
check_restored interrupt
check_outputs_finished interrupt.wav interrupt_frames

# Ctrl+C in mode 13h, nothing drawn in the pane, the beeps going to the WAV.
start_run interrupt_picture "$program" ZF_AUDIO=picture.wav ZF_FRAMES=picture_frames
wait_for_text "zftest env"
sleep 0.5
tmux_ send-keys -t e2e C-c
wait_done interrupt_picture
[[ $(cat rc.interrupt_picture) == 130 ]] || { echo "Ctrl+C in mode 13h: exit code $(cat rc.interrupt_picture)"; exit 1; }
check_restored interrupt_picture
check_outputs_finished picture.wav picture_frames

# Two runs started together from the pane, their output to files (as a test runner or a
# script runs them): the one that ends first must not leave the terminal changed by the
# other, nor the other put back modes the first had changed.
tmux_ send-keys -t e2e "clear; stty -g >before.pair; (exec 3<&0; export ZF_CLOCK=realtime ZF_VIDEO=none ZF_AUDIO=none; ZF_KEYS=1:esc,1.2:k $program <&3 >pair1.out 2>&1 & sleep 0.5; ZF_KEYS=2.5:esc,2.7:k $program >pair2.out 2>&1; wait); stty -g >after.pair" Enter
wait_done pair
grep -q "text key 256B" pair1.out && grep -q "text key 256B" pair2.out || { echo "runs side by side did not end"; exit 1; }
check_restored pair

# SIGTERM without a terminal: the same tear-down, exit code 143.
ZF_CLOCK=realtime ZF_VIDEO=none ZF_AUDIO=term.wav ZF_FRAMES=term_frames "$program" </dev/null >term.out 2>&1 &
pid=$!
for _ in $(seq 1 300); do
  [[ $(stat -c %s term.wav 2>/dev/null || echo 0) -gt 44 ]] && break
  sleep 0.1
done
kill -TERM "$pid"
code=0
wait "$pid" || code=$?
[[ $code == 143 ]] || { echo "SIGTERM exit code $code"; exit 1; }
check_outputs_finished term.wav term_frames

# The show: Esc typed in the pane while it is in mode 13h ends it as Esc does.
if [[ -n $show ]]; then
  start_run show "$show" ZF_FRAMES=show_frames
  wait_for_picture show_frames
  tmux_ send-keys -t e2e Escape
  wait_done show
  [[ $(cat rc.show) == 0 ]] || { echo "the show's exit code $(cat rc.show) after Esc"; exit 1; }
  wait_for_text "joo"
  check_restored show

  # Its output to a file, keys from the pane: Esc ends it, unechoed, the pane as before.
  start_run redirected "$show >redirected.log" ZF_FRAMES=redirected_frames
  wait_for_picture redirected_frames
  tmux_ send-keys -t e2e Escape
  wait_done redirected
  [[ $(cat rc.redirected) == 0 ]] || { echo "stdout to a file: exit code $(cat rc.redirected) after Esc"; exit 1; }
  grep -q joo redirected.log || { echo "stdout to a file: the closing words are not in it"; exit 1; }
  if tmux_ capture-pane -p -t e2e | grep -qF '^['; then
    echo "stdout to a file: Esc echoed in the pane"
    exit 1
  fi
  check_restored redirected

  # The setup screen would be drawn into that file, unseen: one line and exit code 2.
  start_run setup_redirected "$show x >setup.log 2>setup.err"
  wait_done setup_redirected
  [[ $(cat rc.setup_redirected) == 2 && $(wc -l <setup.err) == 1 ]] &&
    grep -q "^zfdemo: the setup screen waits for keys, but stdout is no terminal" setup.err ||
    { echo "setup screen with stdout to a file: exit code $(cat rc.setup_redirected), stderr: $(cat setup.err)"; exit 1; }
  check_restored setup_redirected

  # In a pane smaller than 80x25 the setup screen loses its bottom rows and right
  # columns; once it is down, one line says so.
  tmux_ resize-window -t e2e -x 60 -y 20
  start_run small "$show x 2>small.err"
  wait_for_text "Select sound output"
  tmux_ send-keys -t e2e Escape
  for _ in $(seq 1 300); do
    [[ -s small.err ]] && break
    sleep 0.1
  done
  tmux_ send-keys -t e2e Escape
  wait_done small
  expected="zfdemo: the terminal is 60x20, smaller than the 80x25 text screen: its bottom 5 rows and right 20 columns were not shown"
  [[ $(cat rc.small) == 0 && $(cat small.err) == "$expected" ]] ||
    { echo "setup screen in a 60x20 pane: exit code $(cat rc.small), stderr: $(cat small.err)"; exit 1; }
  check_restored small
  tmux_ resize-window -t e2e -x 100 -y 30
fi
echo "terminal drawn and restored, keys read in every mode, stops finish their files"
