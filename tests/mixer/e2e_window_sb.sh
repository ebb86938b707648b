#!/usr/bin/env bash
# The show in an SDL window on a virtual X display for a few seconds of real time, the
# Sound Blaster 16 playing into the SDL audio device (its disk driver here): the screen
# must show the first scene's sunset, the device must have heard more than silence, and
# the show must end normally on Esc.
# Usage: e2e_window_sb.sh ZFDEMO WORKDIR
set -euo pipefail
source "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/../host/e2e_common.sh"
trap stop_x EXIT
start_x 1280x1024x24
export DISPLAY=$display

env -u BLASTER -u ULTRASND -u INTERWAVE ZF_CARD=sb16 ZF_CLOCK=realtime ZF_VIDEO=window ZF_AUDIO=device \
    ZF_KEYS=4:esc SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$workdir/device.raw" \
    timeout 60 "$program" >program.out 2>program.err &
show=$!
sleep 2.5
import -window root screen.png
wait "$show"
# The first scene's sunset and its chrome letters: warm orange pixels on the screen.
warm=$(convert screen.png -resize 160x128! txt:- |
       awk -F'[(),]' 'NR > 1 && $2 > 180 && $3 > 60 && $3 < 200 && $4 < 110 { n++ } END { print n + 0 }')
[[ $warm -gt 100 ]] || { echo "the window does not show the first scene: $warm warm pixels"; exit 1; }
grep -q "joo" program.out || { echo "the show did not end normally"; cat program.err; exit 1; }
# More than a second of the device's output (44100 Hz, 16-bit stereo) is not silence.
nonzero=$(od -An -tx1 -v device.raw | tr -s ' ' '\n' | grep -cv '^00$\|^$' || true)
[[ $nonzero -gt 176400 ]] || { echo "the device heard almost nothing: $nonzero non-zero bytes"; exit 1; }
echo "window showed $warm warm pixels; the device played $nonzero non-zero bytes"
