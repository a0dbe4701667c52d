#!/usr/bin/env bash
# The night in the real program beside skylarcs-batch: the example night's
# log and a calibration table whose rows hold two heights sit in the
# program's folder; the program, started there, opens Log, and Ctrl+S saves
# the sweeps through the dialog. skylarcs-batch on the same files must write
# the same bytes.
#
#   night_session.sh <build folder>      (run under xvfb-run)
set -euo pipefail

build=$(cd "$1" && pwd)
examples="$(cd "$(dirname "$0")/../.." && pwd)/data/examples"
. "$(dirname "$0")/lib.sh"
work_folders
failure_shot=$shots/night-failure.png

program="$work/program"
mkdir -p "$program" "$work/saved"
cp "$build/skylarcs" "$build/skylarcs-batch" "$build/earth.dat" "$program/"
cp "$examples/stations.ini" "$examples/sounders.csv" "$examples/skylarcs.ini" "$program/"
# An empty line table: no warning at start.
for _ in $(seq 1 42); do printf '\r\n'; done >"$program/plotlines.ini"
cd "$work"

# The log, as skylarcs-batch imports the example's detections.
"$program/skylarcs-batch" --dir "$program" --sounders "$program/sounders.csv" \
  --detections "$examples"/detections-*.csv --log-out "$program/measurements.csv" >/dev/null 2>"$work/err.txt" ||
  fail "batch import: $(cat "$work/err.txt")"
# The stations' own delays (data/examples/README.md), learned at 280 km in
# the first hour and at 320 km after it.
{
  printf 'station,offset_ms,sigma_ms,height_km,height_sigma_km,from_utc,to_utc,references\r\n'
  for row in LONDON:1.3 MADRID:0.4 OSLO:2.1 ROME:1.7 WARSAW:2.8; do
    printf '%s,%s,0.002,280,,2026-12-15T21:00:00Z,2026-12-15T22:00:00Z,truth\r\n' "${row%:*}" "${row#*:}"
    printf '%s,%s,0.002,320,,2026-12-15T22:00:00Z,2026-12-16T00:00:00Z,truth\r\n' "${row%:*}" "${row#*:}"
  done
} >"$program/calibration.csv"

# The window: Log (Alt+G), then Ctrl+S as soon as it is open; the night is
# fixed before the file is written.
"$program/skylarcs" >"$work/log.txt" 2>&1 &
pid=$!
main=$(window Skylarcs)
sleep 0.5
gone Warning || fail "the night's files gave a warning"
xdotool windowfocus --sync "$main"
xdotool key alt+g
measurements=$(window Measurements)
xdotool windowfocus --sync "$measurements"
sleep 0.3
xdotool key ctrl+s
window "Save As" >/dev/null
sleep 0.3
xdotool key ctrl+a
xdotool type --delay 10 -- "$work/saved/window"
xdotool key Return
for _ in $(seq 1 200); do [ -s "$work/saved/window.csv" ] && break; sleep 0.1; done
gone "Save As" || fail "the save dialog did not close"
check -s "$work/saved/window.csv"
import -window root "$shots/night-saved.png"

# The batch on the same files, while the program still holds them.
"$program/skylarcs-batch" --dir "$program" --measurements "$program/measurements.csv" \
  --sounders "$program/sounders.csv" --calibration "$program/calibration.csv" --sweeps "$work/batch.csv" \
  >/dev/null 2>"$work/err.txt" || fail "batch --sweeps: $(cat "$work/err.txt")"
cmp "$work/saved/window.csv" "$work/batch.csv" || fail "the window's sweeps differ from the batch's"
# Every sounder, every sweep corrected.
check "$(cut -d, -f2 "$work/batch.csv" | sed 1d | sort -u | tr '\n' ' ')" = "DEMO-A DEMO-B DEMO-C "
grep -q ',no.$' "$work/batch.csv" && fail "a sweep left uncalibrated"

quit "$main"
ended "File, Quit"
echo "night session passed"
