#!/usr/bin/env bash
# The whole show through the PC speaker (picked in the setup screen) in fast mode: its
# WAV carries the music without the pulses' constant level (a mean within 2 % of full
# scale of 0) and starts and ends at rest (the first and the last sample within 600 of 0).
# Usage: e2e_speaker_wav.sh ZFDEMO WORKDIR
set -u
source "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/e2e_common.sh"

# Page Down to the list's last entry ("No sound"), up to "Internal Speaker", its rate and
# output mode as offered.
env -i PATH="$PATH" ZF_CLOCK=fast ZF_VIDEO=none ZF_CARD=none ZF_AUDIO=speaker.wav \
    ZF_KEYS=0.5:pgdn,0.6:up,0.7:enter,0.8:enter,0.9:enter timeout 60 "$program" x >run.out 2>run.err
code=$?
if [[ $code -ne 0 ]] || ! grep -q joo run.out; then
  echo "FAIL the show did not end normally: exit $code, stderr: $(head -c 1000 run.err)"
  exit 1
fi
# The samples after the 44-byte header, both channels: count, sum, least, most, the
# first frame's left sample and the last frame's right one.
read -r count sum low high first last < <(od -An -v -td2 -w2 -j44 speaker.wav | awk '
  NR == 1 { first = $1; low = $1; high = $1 }
  { sum += $1; if ($1 < low) low = $1; if ($1 > high) high = $1; last = $1 }
  END { printf "%d %.0f %d %d %d %d\n", NR, sum, low, high, first, last }')
echo "speaker.wav: $count samples, mean $((sum / count)), from $low to $high, first $first, last $last"
((count > 60 * 44100 * 2)) || fail "shorter than a minute"
((high - low > 10000)) || fail "no music heard"
mean=$((sum / count))
((mean * 50 <= 32768 && mean * 50 >= -32768)) || fail "mean $mean, more than 2 % of full scale from 0"
((first <= 600 && first >= -600)) || fail "first sample $first"
((last <= 600 && last >= -600)) || fail "last sample $last"
exit $((failures > 0))
