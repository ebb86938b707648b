#!/usr/bin/env bash
# What a run without a terminal, a window or a sound device shows on stderr: the setup
# screen (asked for by an argument) stops at once when no key can reach it, and a
# defaulted sound device that is missing gives one line instead of the audio library's
# probing. ALSA is made to look for a device that does not exist, on any machine.
# Usage: e2e_headless.sh ZFDEMO WORKDIR
set -u
source "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/e2e_common.sh"

# expect CODE STDERR LABEL ENV... -- ARGS... : one fast run without a window, its stdin
# and stdout not a terminal; stderr must be the one line matching STDERR, or empty when
# STDERR is.
no_device=(SDL_AUDIODRIVER=alsa AUDIODEV=zf_no_such_device)
expect() {
  local code_wanted=$1 pattern=$2 label=$3
  shift 3
  local variables=()
  while [[ $1 != -- ]]; do
    variables+=("$1")
    shift
  done
  shift
  env -i PATH="$PATH" ZF_CLOCK=fast "${variables[@]}" timeout 20 "$program" "$@" </dev/null >run.out 2>run.err
  local code=$?
  local lines_wanted=1
  [[ -z $pattern ]] && lines_wanted=0
  local ok=1
  [[ $code -eq $code_wanted && $(wc -l <run.err) -eq $lines_wanted ]] || ok=0
  if [[ -n $pattern ]] && ! grep -q -- "$pattern" run.err; then
    ok=0
  fi
  if ((!ok)); then
    fail "$label: exit $code, stderr: $(head -c 1000 run.err)"
  fi
}

# The setup screen with nobody to press its keys, whether no window was asked for or
# there is no display for the default one.
keys_missing="^zfdemo: the setup screen waits for keys, .*ZF_KEYS$"
expect 2 "$keys_missing" "setup screen, ZF_VIDEO=none" ZF_AUDIO=none ZF_VIDEO=none -- x
expect 2 "$keys_missing" "setup screen, no display" ZF_AUDIO=none -- x
# ZF_KEYS reaches it: Esc leaves the setup screen, the next Esc the show.
expect 0 "" "setup screen with keys" ZF_AUDIO=none ZF_VIDEO=none ZF_KEYS=0.5:esc,1:esc -- x

# No sound device: one line when it was defaulted (the show goes on), one line and exit
# code 2 when it was asked for.
expect 0 "^zfdemo: ZF_AUDIO: no audio device.*; the show plays silently$" "defaulted device" \
    ZF_VIDEO=none ZF_KEYS=0:esc "${no_device[@]}" --
expect 2 "^zfdemo: ZF_AUDIO: no audio device" "device asked for" \
    ZF_AUDIO=device ZF_VIDEO=none ZF_KEYS=0:esc "${no_device[@]}" --
exit $((failures > 0))
