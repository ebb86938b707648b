#!/usr/bin/env bash
# The test program's picture in an SDL window on a virtual X display: a screenshot of
# the screen finds its bars in their colours, each bar 40 pixels wide scaled 3 times
# (120) and 150 lines tall shown at the monitor's 4:3 shape (540). The sound goes to the
# audio device, SDL's disk driver here, which must hear the speaker's beeps.
# Usage: e2e_window.sh PROGRAM WORKDIR
set -euo pipefail
source "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/e2e_common.sh"
trap stop_x EXIT
start_x 1280x1024x24
export DISPLAY=$display

env ZF_CLOCK=realtime ZF_VIDEO=window ZF_AUDIO=device ZF_KEYS=3.5:space \
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$workdir/device.raw" \
    "$program" >program.out 2>program.err &
pid=$!

# Pixels of one colour on the screen (0 when none).
count_colour() {
  convert shot.png -format %c histogram:info:- | awk -v c="$1" 'toupper($0) ~ c { sub(":", "", $1); print $1; f=1 } END { if (!f) print 0 }' | head -1
}

found=0
for _ in $(seq 1 25); do
  sleep 0.2
  import -window root shot.png 2>/dev/null || continue
  red=$(count_colour "#FF0000 ")
  if [[ $red -gt 0 ]]; then
    found=1
    break
  fi
done
code=0
wait "$pid" || code=$?
[[ $code == 0 ]] || { echo "the program ended with exit code $code"; cat program.err; exit 1; }
[[ $found -eq 1 ]] || { echo "no picture in the window"; exit 1; }

for colour in "#FF0000 " "#00FF00 " "#0000FF " "#FFFF00 " "#00FFFF " "#FF00FF "; do
  n=$(count_colour "$colour")
  if [[ $n -lt 60000 || $n -gt 70000 ]]; then
    echo "colour $colour: $n pixels, expected 120 x 540 = 64800"
    exit 1
  fi
done
grep -q "zftest picture key" program.out || { echo "the program did not see the key"; cat program.out program.err; exit 1; }
# Some of what the device played is not silence.
[[ $(od -An -tx1 -v device.raw | tr -d ' \n0' | wc -c) -gt 0 ]] || { echo "the device played only silence"; exit 1; }
echo "window shows the picture"
