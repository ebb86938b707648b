#!/usr/bin/env bash
# The show in an SDL window on a virtual X display, seen through screenshots of the
# window at its opening size of 960x720:
# - the setup screen (`zfdemo x`) drawn with the console font matches the text cells the
#   machine holds (recorded as cell maps by ZF_FRAMES): title, bars, highlighted entry;
# - keys typed into the window move the highlight, and the window shows the new cells;
# - in mode 13h, every source pixel's interior is its one colour and the boundaries of
#   its 3.6 screen rows are mixed, not rows of 4 and 3 pixels;
# - Esc in the window ends the show: its closing word, printed on the console after the
#   return to text mode, stays on the window's text screen a moment; the show returns 0.
# Usage: e2e_window_screens.sh CHECKER SHOW WORKDIR
set -euo pipefail
checker=$(readlink -f "$1")
show=$(readlink -f "$2")
shift 2
source "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/e2e_common.sh" "$show" "$@"

xvfb_pid=""
pid=""
cleanup() {
  [[ -z $pid ]] || kill "$pid" 2>/dev/null || true
  stop_x
}
trap cleanup EXIT
start_x 1280x1024x24
export DISPLAY=$display

mkdir frames
env ZF_CLOCK=realtime ZF_VIDEO=window ZF_AUDIO=none ZF_CARD=none ZF_FRAMES=frames \
    "$program" x </dev/null >show.out 2>show.err &
pid=$!

# A loaded machine may take a while: each poll below waits up to 30 s.
window=""
for _ in $(seq 1 300); do
  window=$(xdotool search --name '^Zefrune$' 2>/dev/null | head -1) && [[ -n $window ]] && break
  kill -0 "$pid" 2>/dev/null || { echo "the show ended before its window was seen"; cat show.err; exit 1; }
  sleep 0.1
done
[[ -n $window ]] || { echo "no window"; cat show.err; exit 1; }

newest_frame() { find frames -name 'frame_*.png' | sort | tail -1; }
recent_frames() { find frames -name 'frame_*.png' | sort | tail -60; }
current_cells() { echo "$cells"; }

# Polls until a screenshot of the window passes a check of zf_window_check against the
# pictures a function lists (after the screenshot, so the frame shown is among them),
# up to 30 s.
shot_matches() {
  local kind=$1 list=$2 last=""
  for _ in $(seq 1 150); do
    sleep 0.2
    import -window "$window" shot.png 2>/dev/null || continue
    # shellcheck disable=SC2046
    if last=$("$checker" "$kind" shot.png $("$list")); then
      echo "$last"
      return 0
    fi
  done
  echo "the window never showed it: $last"
  return 1
}

# Polls until the newest recorded frame's cell row shows a text.
row_shows() {
  for _ in $(seq 1 300); do
    frame=$(newest_frame)
    [[ -n $frame ]] && "$checker" row "$frame" "$1" | grep -qF -- "$2" && return 0
    sleep 0.1
  done
  echo "row $1 never showed: $2"
  return 1
}

# The device list opens with "No sound" highlighted (no card).
row_shows 0 "Zefrune Sound System v1.1 setup"
row_shows 15 "║► No sound"
cells=$(newest_frame)
shot_matches text current_cells
grep -qF "Zefrune Sound System v1.1 setup" <("$checker" row "$cells" 0)

# Two Up keys typed into the window: "Sound Blaster 16" is highlighted, "No sound" not.
xdotool key --window "$window" Up Up
row_shows 13 "║► Sound Blaster 16"
cells=$(newest_frame)
"$checker" row "$cells" 15 | grep -qF "║  No sound" || { echo "the old highlight stayed"; exit 1; }
shot_matches text current_cells

# Down twice back to "No sound", Enter: the show starts without sound, in mode 13h.
xdotool key --window "$window" Down Down Return
for _ in $(seq 1 300); do
  [[ $(find frames -name 'frame_*.png' | wc -l) -gt 40 ]] && break
  sleep 0.1
done
shot_matches picture recent_frames

xdotool key --window "$window" Escape
closing_words() { echo joo; }
shot_matches screen closing_words
code=0
wait "$pid" || code=$?
pid=""
[[ $code == 0 ]] || { echo "the show's exit code $code after Esc"; cat show.err; exit 1; }
echo "setup screen and pictures shown as the machine holds them"
