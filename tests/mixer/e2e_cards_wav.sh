#!/usr/bin/env bash
# The whole show on each Sound Blaster model in fast mode, its sound captured to WAV by
# the host, then measured: music in every second after the first, and a loudness
# envelope that follows the Sound Blaster 16's.
# Usage: e2e_cards_wav.sh ZFDEMO CHECKER WORKDIR
set -euo pipefail
program=$(readlink -f "$1")
checker=$(readlink -f "$2")
workdir=$3
rm -rf "$workdir"
mkdir -p "$workdir"
cd "$workdir"

for card in sb16 sbpro sb20 sb15 sb10; do
  env -u BLASTER -u ULTRASND -u INTERWAVE ZF_CARD=$card ZF_CLOCK=fast ZF_VIDEO=none \
      ZF_AUDIO="$workdir/$card.wav" ZF_KEYS=11:esc "$program" >"$card.out" 2>"$card.err"
  grep -q "joo" "$card.out" || { echo "$card: the show did not end normally"; cat "$card.err"; exit 1; }
done
"$checker" sb16.wav sbpro.wav sb20.wav sb15.wav sb10.wav
