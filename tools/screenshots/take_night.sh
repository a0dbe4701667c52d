#!/usr/bin/env bash
# Takes the README's pictures of the night: the real program with the starter
# files in a fresh folder, as a fresh build has them, on a private X server
# with a window manager, driven with xdotool through README step 7: Log,
# Import... with the example night's five detection files, Yes to adding its
# sounders and station, DEMO-A chosen, Calibrate... on DEMO-B and DEMO-C and
# Keep, Use in lines on the 21:15 UTC sweep.
#
#   take_night.sh <build folder> <output folder>
#
# Runs itself under xvfb-run (a 1920 x 1080 screen) when there is no DISPLAY,
# and starts openbox for the windows' frames where it is installed.
set -euo pipefail

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$@"
fi

build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
examples=$source_dir/data/examples
work=$(mktemp -d)
pid=""
wm=""
trap 'kill "$pid" "$wm" 2>/dev/null || true; rm -rf "$work"' EXIT
failure_shot=$out/night-failure.png
. "$source_dir/tests/e2e/lib.sh"

if command -v openbox >/dev/null; then
  openbox --sm-disable >/dev/null 2>&1 &
  wm=$!
  for _ in $(seq 1 50); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
  done
fi

cp "$build/skylarcs" "$build/earth.dat" "$build/Skylarcs.hlp" "$work/"
cp "$source_dir"/data/starter/* "$work/"
cd "$work"
"$work/skylarcs" >"$work/log.txt" 2>&1 &
pid=$!

# A click at a point of a window, in its own pixels; a key to a window.
at() { xdotool mousemove --window "$1" "$2" "$3" click 1; sleep "${4:-0.5}"; }
keys() { xdotool windowfocus --sync "$1"; shift; xdotool key "$@"; sleep 0.5; }
# The part of the screen that holds the windows given, frames included (as
# the window manager drew them round the windows).
shot() {
  local name=$1 x0=100000 y0=100000 x1=0 y1=0 id frame X Y W H
  shift
  sleep 1
  for id in "$@"; do
    # The frame: the window manager's parent of the window.
    frame=$(xwininfo -tree -id "$id" | awk '/Parent window id/ {print $4}')
    [ "$frame" = "$(xwininfo -root | awk '/Window id/ {print $4}')" ] && frame=$id
    X=$(xwininfo -id "$frame" | awk '/Absolute upper-left X/ {print $4}')
    Y=$(xwininfo -id "$frame" | awk '/Absolute upper-left Y/ {print $4}')
    W=$(xwininfo -id "$frame" | awk '/Width:/ {print $2}')
    H=$(xwininfo -id "$frame" | awk '/Height:/ {print $2}')
    [ "$X" -lt "$x0" ] && x0=$X
    [ "$Y" -lt "$y0" ] && y0=$Y
    [ $((X + W)) -gt "$x1" ] && x1=$((X + W))
    [ $((Y + H)) -gt "$y1" ] && y1=$((Y + H))
  done
  [ "$x0" -lt 0 ] && x0=0
  [ "$y0" -lt 0 ] && y0=0
  import -window root -crop "$((x1 - x0))x$((y1 - y0))+$x0+$y0" +repage "$out/$name.png"
}

trap 'import -window root "$failure_shot" 2>/dev/null || true' ERR
main=$(window Skylarcs)
sleep 1
at "$main" 250 8 1  # Log
log=$(window Measurements)
# Import..., Add files..., the five files typed into the file dialog.
at "$log" 46 302 1
importer=$(window "Import detections")
at "$importer" 313 220 1
chooser=$(window Detections)
files=""
for station in LONDON MADRID OSLO ROME WARSAW; do files="$files\"$examples/detections-$station.csv\" "; done
xdotool type --delay 5 -- "$files"
keys "$chooser" Return
keys "$importer" Return
# Yes to the example's sounders and station.
answer Confirm
for _ in $(seq 1 100); do sleep 0.2; done &
wait $!
at "$log" 82 468 1  # DEMO-A's 21:10 UTC sweep, fifth in the list of every sounder
shot night-imported "$main" "$log"

# DEMO-A, found in the sounder box by its name.
at "$log" 138 20 1
xdotool type --delay 50 "DEMO-A"
xdotool key Return
sleep 3
at "$log" 82 427 1  # the 21:10 UTC sweep, third in the list
shot night-fixes "$main" "$log"

# Calibrate... on DEMO-B and DEMO-C (SGO and Cyprus, the starter's placed
# sounders, unticked), Keep.
at "$log" 485 302 1
calibrate=$(window Calibrate)
at "$calibrate" 131 18
at "$calibrate" 131 31
at "$calibrate" 46 152 4  # Calibrate
at "$calibrate" 46 457 3  # Keep
at "$log" 82 427 1
shot night-calibration "$main" "$calibrate" "$log"

# Use in lines on the 21:15 UTC sweep (the fourth), heard at all five
# stations, the Calibrate window closed: the table, the map and the fix
# window.
keys "$calibrate" Escape
at "$log" 82 450 1
at "$log" 45 761 4
fix=$(window "Position Fix")
shot night-use-in-lines "$main" "$fix" "$log"

quit "$main"
for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
pid=""
cat "$work/log.txt"
