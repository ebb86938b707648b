#!/usr/bin/env bash
# A recording that cannot be written ends the run at the first failure with one line on
# stderr and exit code 1, and leaves whole files: the WAV's header counts the whole
# frames on disk, frames.tsv has a whole line for each PNG. Two ways for the disk to
# refuse: a small file system that fills up (a tmpfs in a mount namespace of the test's
# own, where the machine lets root mount one), and a file size limit (ulimit -f, with
# SIGXFSZ ignored so that a write fails instead of killing the process).
# Usage: e2e_full_disk.sh ZFDEMO WORKDIR
set -u
source "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/e2e_common.sh"

# check_run LABEL CODE PATTERN WAV FRAMES: the run's exit code is 1 and run.err is one
# line matching PATTERN; WAV (or -) and FRAMES (or -) are whole.
check_run() {
  local label=$1 code=$2 pattern=$3 wav=$4 frames=$5
  if [[ $code -ne 1 || $(wc -l <run.err) -ne 1 ]] || ! grep -Eq -- "$pattern" run.err; then
    fail "$label: exit $code, stderr: $(head -c 2000 run.err)"
  fi
  if [[ $wav != - ]]; then
    local bytes riff data
    bytes=$(stat -c %s "$wav")
    riff=$(od -An -tu4 -j4 -N4 "$wav" | tr -d ' ')
    data=$(od -An -tu4 -j40 -N4 "$wav" | tr -d ' ')
    if [[ $riff != $((bytes - 8)) || $data != $((bytes - 44)) || $((data % 4)) -ne 0 || $data -eq 0 ]]; then
      fail "$label: $wav has RIFF size $riff, data size $data in a file of $bytes bytes"
    fi
  fi
  if [[ $frames != - ]]; then
    local pngs lines
    pngs=$(find "$frames" -name 'frame_*.png' | wc -l)
    lines=$(wc -l <"$frames/frames.tsv")
    if [[ $pngs -eq 0 || $lines -ne $pngs ]]; then
      fail "$label: $pngs PNGs, $lines lines in frames.tsv"
    elif [[ $(tail -c 1 "$frames/frames.tsv" | od -An -c | tr -d ' ') != '\n' ]]; then
      fail "$label: frames.tsv's last line is cut"
    fi
  fi
}

run_show() {
  env -i PATH="$PATH" ZF_CLOCK=fast ZF_VIDEO=none "$@" timeout 100 "$program" </dev/null >run.out 2>run.err
}

# A full disk: frames and the WAV together on a 600 KB file system that they fill.
mkdir -p disk kept
if unshare --mount true 2>/dev/null; then
  export -f run_show
  export program
  unshare --mount bash -c 'mount -t tmpfs -o size=600k zf_full_disk disk && run_show ZF_AUDIO=disk/show.wav \
      ZF_FRAMES=disk/frames; code=$?; cp -r disk/. kept/; exit $code' 2>mount.err
  code=$?
  if grep -q . mount.err; then
    echo "no tmpfs to fill here ($(head -n 1 mount.err)): the file size limit only"
  else
    check_run "full disk" $code "^zfdemo: ZF_(AUDIO|FRAMES): cannot write \".*\": No space left on device" \
        kept/show.wav kept/frames
  fi
else
  echo "no mount namespace here: the file size limit only"
fi

# A file size limit (in KB): frames alone, then the WAV alone.
limited() {
  local kb=$1
  shift
  (trap '' XFSZ; ulimit -f "$kb"; run_show "$@")
}
limited 40 ZF_AUDIO=none ZF_FRAMES=limited
check_run "frames past the size limit" $? \
    '^zfdemo: ZF_FRAMES: cannot write "limited/frame_[0-9]{6}\.png": File too large$' - limited
limited 100 ZF_AUDIO=limited.wav
check_run "WAV past the size limit" $? '^zfdemo: ZF_AUDIO: cannot write "limited.wav": File too large$' limited.wav -
exit $((failures > 0))
