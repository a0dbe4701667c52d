#!/usr/bin/env bash
# Runs the real program in a fresh folder on a private X server, as a user
# would: starts with missing files and answers the warnings, types a station
# and a position line, plots, saves a BMP through the dialog, centres the
# map with a click, quits; then checks the files it wrote.
#
#   user_session.sh <build folder>      (run under xvfb-run)
set -euo pipefail

build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
shots=${SKYLARCS_E2E_SHOTS:-$build/e2e-shots}
mkdir -p "$shots"

fail() {
  echo "FAIL: $*" >&2
  import -window root "$shots/failure.png" 2>/dev/null || true
  echo "screenshot: $shots/failure.png" >&2
  exit 1
}

# A window by its exact title, waiting up to 10 seconds for it.
window() { timeout 10 xdotool search --sync --onlyvisible --name "^$1\$" | head -1 || fail "no window '$1'"; }
# Clicks at a point of a window, in its own pixels.
click() { xdotool mousemove --window "$1" "$2" "$3" click 1; sleep 0.3; }
# Answers a message box captioned $1 with its default button.
answer() {
  local box
  box=$(window "$1")
  xdotool windowfocus --sync "$box"
  xdotool key Return
  # Wait for this box to go before looking for the next one.
  for _ in $(seq 1 50); do
    xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | grep -qx "$box" || break
    sleep 0.1
  done
}
gone() { ! xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }

# The program with its coastline and help, and none of its settings files.
program="$work/program"
mkdir -p "$program" "$work/saved"
cp "$build/skylarcs" "$build/earth.dat" "$program/"
cd "$work"

"$program/skylarcs" >"$work/log.txt" 2>&1 &
pid=$!

# Three warnings, in the order of the files.
for expected in skylarcs stations plotlines; do
  answer Warning
done
main=$(window Skylarcs)
sleep 0.5
import -window root "$shots/started.png"

# The menu bar: File, Lines, Stations, Map, Help, About.
menu_y=8
# Stations: type one station into the first row, close with OK.
click "$main" 108 $menu_y
stations=$(window "Stations Database")
click "$stations" 60 32
xdotool type --delay 20 -- "london"; xdotool key Tab
xdotool type --delay 20 -- "51.5"; xdotool key Tab
xdotool type --delay 20 -- "-0.13"; xdotool key Tab
import -window root "$shots/stations.png"
click "$stations" 140 310
gone "Stations Database" || fail "the station window did not close"

# Lines: an absolute delay from LONDON in the first row, in red.
click "$main" 57 $menu_y
lines=$(window "Set Position Line Plot")
click "$lines" 40 34
xdotool type --delay 20 -- "LONDON"; xdotool key Tab
xdotool type --delay 20 -- "300"; xdotool key Tab Tab Tab
xdotool type --delay 20 -- "7.5"; xdotool key Tab
xdotool type --delay 20 -- "0.4"; xdotool key Tab
xdotool type --delay 20 -- "red"; xdotool key Tab
import -window root "$shots/lines.png"
click "$lines" 450 170
gone "Set Position Line Plot" || fail "the position-line window did not close"
gone Error || fail "closing the table reported an error"

# Plot now, and wait for the controls to come back.
click "$main" 482 "$((18 + 377 + 12))"
sleep 3
import -window root "$shots/plotted.png"

# File, Save: type a name without extension into the dialog.
click "$main" 18 $menu_y
click "$main" 40 28
dialog=$(window "Save As")
sleep 0.3
xdotool key ctrl+a
xdotool type --delay 10 -- "$work/saved/plot"
xdotool key Return
sleep 1
gone "Save As" || fail "the save dialog did not close"

# Click-to-centre on London (Full World: column 360 - 0.26, row 180 - 103).
click "$main" 360 "$((18 + 16 + 77))"
answer Confirm
sleep 1.5
import -window root "$shots/centred.png"

# File, Quit.
click "$main" 18 $menu_y
click "$main" 40 50
for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
kill -0 "$pid" 2>/dev/null && fail "the program did not end"
wait "$pid" || fail "the program ended with an error"

# What it wrote.
check() { [ "$@" ] || fail "check failed: $*"; }
settings=$(tr -d '\r' < "$program/skylarcs.ini")
check "$(echo "$settings" | sed -n 1p)" = "138.500"
check "$(echo "$settings" | sed -n 5p)" = "zoom"
check "$(echo "$settings" | sed -n 3p)" = "51.500"
check "$(tr -d '\r' < "$program/stations.ini")" = "london  51.5  -0.13"
plot=$(tr -d '\r' < "$program/plotlines.ini")
check "$(echo "$plot" | wc -l)" = 42
check "$(echo "$plot" | sed -n 1,7p | tr '\n' ' ')" = "LONDON 300  000 7.5 0.4 red "
saved="$work/saved/plot.BMP"
check -f "$saved"
check "$(stat -c %s "$saved")" = 777654
identify "$saved" >/dev/null || fail "the saved file does not read as an image"
# The save dialog moved the working folder: map.bmp lands beside the saved file.
check -f "$work/saved/map.bmp"
check "$(stat -c %s "$work/saved/map.bmp")" = 129718
check "$(identify -format '%w %h' "$work/saved/map.bmp")" = "720 360"
echo "user session passed"
