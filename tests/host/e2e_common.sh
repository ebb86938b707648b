# Sourced by the host's end-to-end scripts, called as SCRIPT PROGRAM WORKDIR: sets
# `program` and `workdir`, starts in an empty working directory, and gives the checks
# the scripts share.
program=$(readlink -f "$1")
workdir=$2
rm -rf "$workdir"
mkdir -p "$workdir"
cd "$workdir"

# A failed check: counted in `failures`, which the script's exit code reports.
failures=0
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}

# A run cut short still leaves finished files: the WAV's RIFF and data sizes match its
# length, and frames.tsv has a whole line for every PNG.
check_outputs_finished() {
  local wav=$1 frames=$2 bytes riff data
  bytes=$(stat -c %s "$wav")
  riff=$(od -An -tu4 -j4 -N4 "$wav" | tr -d ' ')
  data=$(od -An -tu4 -j40 -N4 "$wav" | tr -d ' ')
  if [[ $riff != $((bytes - 8)) || $data != $((bytes - 44)) || $data -eq 0 ]]; then
    echo "$wav: RIFF size $riff, data size $data in a file of $bytes bytes"
    exit 1
  fi
  local pngs
  pngs=$(find "$frames" -name 'frame_*.png' | wc -l)
  [[ $pngs -gt 0 && $(wc -l <"$frames/frames.tsv") -eq $pngs ]] || { echo "$frames: frames.tsv unfinished"; exit 1; }
  [[ $(tail -c 1 "$frames/frames.tsv" | od -An -c | tr -d ' ') == '\n' ]] || { echo "$frames: last line cut"; exit 1; }
}

# Starts an X server of the script's own on a free display, chosen by the server itself
# (xvfb-run -a can hand two servers started together the same number); sets `display`
# and `xvfb_pid` once the server takes connections. Usage: start_x [SCREEN]
# The server does not reset when its last client leaves: while it resets it takes no
# connections, and a loaded machine's next client would find no display. Every server is
# ended with stop_x, which waits until it has gone, so the next test's server does not
# start beside it.
start_x() {
  local screen=${1:-1024x768x24}
  rm -f display.fd
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>display.fd 2>/dev/null &
  xvfb_pid=$!
  for _ in $(seq 1 300); do
    [[ -s display.fd ]] && break
    sleep 0.1
  done
  [[ -s display.fd ]] || { echo "Xvfb did not start"; exit 1; }
  display=":$(tr -d '\n' <display.fd)"
}

# Ends the server start_x started (if any) and waits until it has gone.
stop_x() {
  [[ -n ${xvfb_pid:-} ]] || return 0
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""
}
