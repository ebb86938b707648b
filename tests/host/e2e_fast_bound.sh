#!/usr/bin/env bash
# A fast run cannot run away: the show waiting for ever (Esc in its setup screen left no
# device, so the scenes wait for song positions that never come, and the key script is
# used up) stops by itself after 30 virtual minutes with one line on stderr and exit
# code 1, its WAV header and frames.tsv complete.
# Usage: e2e_fast_bound.sh ZFDEMO WORKDIR
set -u
source "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/e2e_common.sh"

bound_seconds=$((30 * 60))
bytes_per_second=$((44100 * 2 * 2))
started=$(date +%s%N)
env -i PATH="$PATH" ZF_CLOCK=fast ZF_VIDEO=none ZF_AUDIO=bound.wav ZF_FRAMES=frames ZF_KEYS=0.5:esc \
    timeout 100 "$program" x </dev/null >bound.out 2>bound.err
code=$?
elapsed_ms=$((($(date +%s%N) - started) / 1000000))

if [[ $code -ne 1 || $(wc -l <bound.err) -ne 1 ]] || ! grep -q "^zfdemo: ZF_CLOCK=fast: stopped after 30 virtual minutes$" bound.err; then
  fail "exit $code, stderr: $(head -c 500 bound.err)"
fi

# The header's sizes are those of the data written: 30 minutes of 44100 Hz stereo, and
# the last mix's few milliseconds past them.
file_bytes=$(stat -c %s bound.wav 2>/dev/null || echo 0)
u32() { od -An -tu4 -j "$1" -N 4 bound.wav | tr -d ' '; }
riff=$(u32 4)
data=$(u32 40)
if [[ $(head -c 4 bound.wav) != RIFF || $(od -An -c -j 36 -N 4 bound.wav | tr -d ' ') != data ]]; then
  fail "bound.wav has no RIFF header with its data chunk at 36"
elif [[ $riff -ne $((file_bytes - 8)) || $data -ne $((file_bytes - 44)) ]]; then
  fail "bound.wav header sizes RIFF $riff, data $data for a file of $file_bytes bytes"
elif [[ $data -lt $((bound_seconds * bytes_per_second)) || $data -gt $(((bound_seconds + 1) * bytes_per_second)) ]]; then
  fail "bound.wav holds $data bytes, not 30 minutes of sound"
fi
rm -f bound.wav

# frames.tsv ends with a whole line, and its last frame is before the bound.
last=$(tail -n 1 frames/frames.tsv 2>/dev/null)
if [[ $(tail -c 1 frames/frames.tsv | od -An -c | tr -d ' ') != '\n' || -z $last ]]; then
  fail "frames.tsv does not end with a whole line"
elif [[ $(cut -f 2 <<<"$last") -gt $((bound_seconds * 1000)) ]]; then
  fail "frames.tsv's last frame is past the bound: $last"
fi
echo "stopped by the bound after ${elapsed_ms} ms: $(cat bound.err)"
exit $((failures > 0))
