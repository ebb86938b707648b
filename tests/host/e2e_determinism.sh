#!/usr/bin/env bash
# Two fast runs of the test program with the same key script give byte-identical
# frames.tsv, PNGs and WAV. Usage: e2e_determinism.sh PROGRAM WORKDIR
set -euo pipefail
source "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/e2e_common.sh"

run() {
  env -i PATH="$PATH" ZF_CLOCK=fast ZF_VIDEO=none ZF_AUDIO="$1.wav" ZF_FRAMES="$1" ZF_CARD=sb16 \
      ZF_KEYS="1.25:a,2:B,4.5:space" "$program" >"$1.out"
}
run first
run second

cmp first/frames.tsv second/frames.tsv
cmp first.wav second.wav
diff -r first second
cmp first.out second.out

# The run did what the test program does: mode 13h frames, then its text screen, the
# beeps on the speaker, and the keys read.
grep -q $'\t13h\t' first/frames.tsv
grep -q $'\t03h\t' first/frames.tsv
[[ $(wc -l <first/frames.tsv) -gt 100 ]]
[[ -f first/frame_000001.png ]]
grep -q "picture key 3042 text key 3920" first.out
# 4.5 s of 44100 Hz 16-bit stereo, and the first beep is heard at the start.
bytes=$(stat -c %s first.wav)
[[ $bytes -ge $((44 + 44100 * 4 * 45 / 10 - 44100 / 10 * 4)) ]]
[[ $(od -An -tx1 -j 44 -N 8820 first.wav | tr -d ' \n' | tr -d 0 | wc -c) -gt 0 ]]
echo "deterministic: $(wc -l <first/frames.tsv) frames, $bytes bytes of audio"
