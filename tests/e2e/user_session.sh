#!/usr/bin/env bash
# Runs the real program in a fresh folder on a private X server, as a user
# would: starts with missing files and answers the warnings, types a station
# and a position line, plots, saves a BMP through the dialog, centres the
# map with a click, quits; then checks the files it wrote.
#
#   user_session.sh <build folder>      (run under xvfb-run)
set -euo pipefail

build=$(cd "$1" && pwd)
. "$(dirname "$0")/lib.sh"
work_folders
failure_shot=$shots/failure.png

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
cells london 51.5 -0.13
import -window root "$shots/stations.png"
click "$stations" 140 310
gone "Stations Database" || fail "the station window did not close"

# Lines: an absolute delay from LONDON in the first row, in red.
click "$main" 57 $menu_y
lines=$(window "Set Position Line Plot")
click "$lines" 40 34
cells LONDON 300 "" "" 7.5 0.4 red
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

quit "$main"
ended "File, Quit"

# What it wrote.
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
