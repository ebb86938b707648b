#!/usr/bin/env bash
# How the show's window opens and closes:
# - a DISPLAY where no X server answers: one line on stderr, starting "zfdemo:", says the
#   show runs without a window and why; the show runs to its end headless (the setup
#   screen, which then has no way to get keys, names the reason in its one line); so is
#   a server that refuses the client;
# - on a 1000x700 screen the whole window is on the screen, at 4:3, without and (where
#   openbox is installed) with a window manager's frame;
# - one close of the window (a window manager's close button) ends the run at once,
#   without the moment the closing words are otherwise held up;
# - without the console fonts, text mode is drawn with boxes and one line on stderr,
#   starting "zfdemo:", says so.
# Usage: e2e_window_open.sh SHOW WORKDIR X_POKE
set -euo pipefail
source "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/e2e_common.sh"
poke=$(readlink -f "$3")

xvfb_pid=""
pid=""
wm_pid=""
cleanup() {
  [[ -z $pid ]] || kill "$pid" 2>/dev/null || true
  [[ -z $wm_pid ]] || kill "$wm_pid" 2>/dev/null || true
  stop_x
}
trap cleanup EXIT

# Exactly one line on stderr, starting with "zfdemo:" and holding a text.
one_line() {
  local file=$1 text=$2
  if [[ $(wc -l <"$file") != 1 ]] || ! head -1 "$file" | grep -q '^zfdemo: ' || ! grep -qF -- "$text" "$file"; then
    echo "stderr should be one \"zfdemo: ...$text...\" line, is:"
    cat "$file"
    exit 1
  fi
}

now_ms() { date +%s%3N; }

# A display number no server has taken.
missing=79
while [[ -e /tmp/.X11-unix/X$missing || -e /tmp/.X$missing-lock ]]; do
  missing=$((missing + 1))
done
code=0
env -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR DISPLAY=":$missing" ZF_CLOCK=fast ZF_AUDIO=none \
    "$program" </dev/null >headless.out 2>headless.err || code=$?
[[ $code == 0 ]] || { echo "no display: exit code $code"; cat headless.err; exit 1; }
one_line headless.err "without a window"
grep -qF ":$missing" headless.err || { echo "no display: the line does not name the display"; exit 1; }
grep -qx joo headless.out || { echo "no display: the show did not reach its end"; exit 1; }
# The setup screen cannot start there without keys: its one line says why there is no window.
code=0
env -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR DISPLAY=":$missing" ZF_CLOCK=fast ZF_AUDIO=none \
    "$program" x </dev/null >setup.out 2>setup.err || code=$?
[[ $code == 2 ]] || { echo "no display, setup screen: exit code $code"; cat setup.err; exit 1; }
one_line setup.err "no window (cannot open the X display \":$missing\")"

# A server that refuses the client (it asks for a cookie the client lacks): the same one
# line, without the X library's own words on the refusal.
rm -f display.fd
xauth -q -f cookies add :0 . "$(mcookie)"
Xvfb -displayfd 3 -auth cookies -nolisten tcp -noreset 3>display.fd 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 1 300); do
  [[ -s display.fd ]] && break
  sleep 0.1
done
refusing=":$(tr -d '\n' <display.fd)"
code=0
env -u WAYLAND_DISPLAY DISPLAY="$refusing" XAUTHORITY=/dev/null ZF_CLOCK=fast ZF_AUDIO=none \
    "$program" </dev/null >refused.out 2>refused.err || code=$?
[[ $code == 0 ]] || { echo "refused: exit code $code"; cat refused.err; exit 1; }
one_line refused.err "cannot open the X display \"$refusing\"; the show runs without a window"
stop_x

start_x 1000x700x24
export DISPLAY=$display

# Waits for the show's window and sets `window`.
find_window() {
  window=""
  for _ in $(seq 1 300); do
    window=$(xdotool search --name '^Zefrune$' 2>/dev/null | head -1) && [[ -n $window ]] && return 0
    kill -0 "$pid" 2>/dev/null || { echo "the show ended before its window was seen"; cat show.err; exit 1; }
    sleep 0.1
  done
  echo "no window"
  exit 1
}

# The window and the frame a window manager drew around it (_NET_FRAME_EXTENTS) all on
# the 1000x700 screen, at 4:3 and as large as the room allows; polled for up to 10 s, as
# the window may be seen before it is placed.
on_screen() {
  local left top width height extents frame_left frame_right frame_top frame_bottom
  xwininfo -id "$window" >geometry.txt 2>&1 || { problem="no geometry: $(cat geometry.txt)"; return 1; }
  left=$(awk '/Absolute upper-left X/ { print $NF }' geometry.txt)
  top=$(awk '/Absolute upper-left Y/ { print $NF }' geometry.txt)
  width=$(awk '/Width:/ { print $NF }' geometry.txt)
  height=$(awk '/Height:/ { print $NF }' geometry.txt)
  extents=$(xprop -id "$window" _NET_FRAME_EXTENTS | grep -o '[0-9, ]*$' | tr -d ' ')
  IFS=, read -r frame_left frame_right frame_top frame_bottom <<<"${extents:-0,0,0,0}"
  problem="the window at ${left},${top} size ${width}x${height}, frame ${extents:-none}"
  if ((left - frame_left < 0 || top - frame_top < 0 || left + width + frame_right > 1000 ||
       top + height + frame_bottom > 700)); then
    problem+=", is not all on the 1000x700 screen"
    return 1
  fi
  ((width * 3 - height * 4 <= 4 && height * 4 - width * 3 <= 4)) || { problem+=", is not 4:3"; return 1; }
  ((height + frame_top + frame_bottom >= 690)) || { problem+=", is smaller than the screen allows"; return 1; }
}
check_on_screen() {
  local problem=""
  for _ in $(seq 1 100); do
    on_screen && return 0
    sleep 0.1
  done
  echo "$1: $problem"
  exit 1
}

# One realtime run of the show in its window, checked on the screen; once the show is in
# its pictures, one close ends it, with code 0, well before the closing words' hold
# would have ended.
run_and_close() {
  local label=$1 start took code=0
  rm -rf frames
  mkdir frames
  env ZF_CLOCK=realtime ZF_VIDEO=window ZF_AUDIO=none ZF_FRAMES=frames "$program" </dev/null >show.out 2>show.err &
  pid=$!
  find_window
  check_on_screen "$label"
  for _ in $(seq 1 300); do
    [[ $(find frames -name 'frame_*.png' | wc -l) -gt 20 ]] && break
    sleep 0.1
  done
  start=$(now_ms)
  "$poke" close "$window"
  wait "$pid" || code=$?
  pid=""
  took=$(($(now_ms) - start))
  [[ $code == 0 ]] || { echo "$label: after a close, exit code $code"; cat show.err; exit 1; }
  ((took < 1500)) || { echo "$label: after a close the show took $took ms to end"; exit 1; }
  [[ ! -s show.err ]] || { echo "$label: stderr:"; cat show.err; exit 1; }
}

run_and_close "no window manager"

# With a window manager's frame, where one is installed.
if command -v openbox >/dev/null; then
  HOME=$workdir openbox --sm-disable >/dev/null 2>&1 &
  wm_pid=$!
  for _ in $(seq 1 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
  done
  run_and_close "a window manager"
  kill "$wm_pid" 2>/dev/null || true
  wait "$wm_pid" 2>/dev/null || true
  wm_pid=""
else
  echo "no openbox: the run with a window manager's frame is left out"
fi

# Without the console fonts (hidden by an empty folder in a mount namespace of its own).
if unshare -m --propagation private true 2>/dev/null; then
  mkdir -p no_fonts
  code=0
  unshare -m --propagation private bash -c 'mount --bind "$PWD/no_fonts" /usr/share/consolefonts && exec "$@"' fonts \
      env ZF_CLOCK=fast ZF_VIDEO=window ZF_AUDIO=none "$program" </dev/null >fonts.out 2>fonts.err || code=$?
  [[ $code == 0 ]] || { echo "without fonts: exit code $code"; cat fonts.err; exit 1; }
  one_line fonts.err "text mode drawn without glyphs"
else
  echo "no mount namespace here: the run without fonts is left out"
fi
echo "window: on the screen at 4:3, one close ends it; no display and no fonts each one line"
