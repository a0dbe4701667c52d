#!/usr/bin/env bash
# Takes the pictures of the help file and the README: the real program with
# the starter files, in a fresh folder, on a private X server, driven with
# xdotool as in the first five minutes of the README.
#
#   take.sh <build folder> <output folder> [scale factor]
#
# Runs itself under xvfb-run (a 1280 x 1024 screen) when there is no DISPLAY.
# It types numbers with a full stop: run it under a full-stop locale.
set -euo pipefail
trap_fail() { import -window root "${out:-/tmp}/failure.png" 2>/dev/null || true; }

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi

build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
scale=${3:-1}
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
failure_shot=$out/failure.png
. "$source_dir/tests/e2e/lib.sh"

cp "$build/skylarcs" "$build/earth.dat" "$build/Skylarcs.hlp" "$work/"
[ -d "$build/help" ] && cp -r "$build/help" "$work/"
cp "$source_dir"/data/starter/* "$work/"
cd "$work"

export QT_SCALE_FACTOR=$scale
"$work/skylarcs" >"$work/log.txt" 2>&1 &
pid=$!

# Clicks at a point of a window, in device-independent pixels (in place of
# the shared click, which counts in the window's own pixels).
click() { xdotool mousemove --window "$1" $(($2 * scale)) $(($3 * scale)) click 1; sleep 0.5; }
point() { xdotool mousemove --window "$1" $(($2 * scale)) $(($3 * scale)); sleep 0.5; }
keys() { xdotool windowfocus --sync "$1"; shift; xdotool key "$@"; sleep 0.5; }
shot() { sleep 0.5; import -window "$1" "$out/$2.png"; }
screen() { sleep 0.5; import -window root "$out/$1.png"; }
# Closes a table window: the first Escape ends the editing of a cell.
close_table() { keys "$1" Escape; keys "$1" Escape; }
# Plot now, then the read-out over the crossing: the picture $1.
plot_crossing() {
  click "$main" 482 $((18 + 377 + 12))
  sleep 4
  point "$main" 361 $((image_top + 176))
  shot "$main" "$1"
}

trap trap_fail ERR
main=$(window Skylarcs)
sleep 1
menu_y=8
image_top=$((18 + 16))
shot "$main" first-start

# The sample tables.
click "$main" 57 $menu_y
lines=$(window "Set Position Line Plot")
shot "$lines" lines-window
close_table "$lines"
click "$main" 108 $menu_y
stations=$(window "Stations Database")
shot "$stations" stations-window
close_table "$stations"

# Plot now, and the read-out over the crossing.
plot_crossing sample-crossing

# A station and a measurement of one's own: ATHENS, an absolute delay of
# 3.26 ms, in the fifth row.
click "$main" 108 $menu_y
stations=$(window "Stations Database")
click "$stations" 60 $((32 + 9 * 16))
cells ATHENS 37.98 23.73
shot "$stations" stations-added
close_table "$stations"
click "$main" 57 $menu_y
lines=$(window "Set Position Line Plot")
click "$lines" 40 $((34 + 4 * 20))
cells ATHENS 300 "" "" 3.26 0.2
shot "$lines" lines-added
close_table "$lines"
plot_crossing added-crossing

# The map dialog and the help viewer.
click "$main" 156 $menu_y
map=$(window "Set Map Position and Size")
shot "$map" map-dialog
keys "$map" Escape
keys "$main" F1
help=$(window "Skylarcs Help")
screen help-beside
shot "$help" help-window
# The worked example: the sixth link of the page.
keys "$help" Tab Tab Tab Tab Tab Tab Return
shot "$help" help-example
keys "$help" Escape
screen after-help

quit "$main"
wait "$pid" || true
cat "$work/log.txt"
