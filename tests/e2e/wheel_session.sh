#!/usr/bin/env bash
# The mouse wheel on the real program under a private X server: six notches
# over London from Full World keep London under the pointer. The view the
# program writes at the end is checked here with an orthographic projection
# of its own.
#
#   wheel_session.sh <build folder>      (run under xvfb-run)
set -euo pipefail

build=$(cd "$1" && pwd)
. "$(dirname "$0")/lib.sh"
work_folders
failure_shot=$shots/wheel-failure.png

program="$work/program"
mkdir -p "$program"
cp "$build/skylarcs" "$build/earth.dat" "$program/"
printf '138.500\r\n0.000\r\n0.000\r\n1.000\r\nfull\r\n' >"$program/skylarcs.ini"
printf 'LONDON  51.5  -0.13\r\n' >"$program/stations.ini"
for colour in RED BLUE GREEN MAGENTA CYAN YELLOW; do
  printf '\r\n000\r\n\r\n000\r\n\r\n1.0\r\n%s\r\n' "$colour"
done >"$program/plotlines.ini"
cd "$work"

"$program/skylarcs" >"$work/log.txt" 2>&1 &
pid=$!
main=$(window Skylarcs)
sleep 0.5

# London in Full World, 2 pixels a degree: column 360 - 0.26, row 180 - 103;
# the image starts 34 pixels down the window, under the menu bar.
xdotool mousemove --window "$main" 360 "$((34 + 77))"
sleep 0.3
for _ in 1 2 3 4 5 6; do
  xdotool click 4
  sleep 0.6
done
import -window root "$shots/wheel-london.png"

quit "$main"
ended "File, Quit"

# The view written, and where it shows the point first pointed at (51.5 N,
# 0 E, the plane point (0, 103)) and London itself.
settings=$(tr -d '\r' <"$program/skylarcs.ini")
check "$(echo "$settings" | sed -n 5p)" = "zoom"
check "$(echo "$settings" | sed -n 4p)" = "3.050"
python3 - "$(echo "$settings" | sed -n 2p)" "$(echo "$settings" | sed -n 3p)" "$(echo "$settings" | sed -n 4p)" <<'EOF' ||
import math, sys
lon0, lat0, zoom = (float(v) for v in sys.argv[1:4])
radius = zoom * 180

def shown(lat, lon):
    lat, lon, c, c0 = map(math.radians, (lat, lon, lat0, lon0))
    x = radius * math.cos(lat) * math.sin(lon - c0)
    y = radius * (math.cos(c) * math.sin(lat) - math.sin(c) * math.cos(lat) * math.cos(lon - c0))
    return x, y

# The settings hold the centre to a thousandth of a degree: 0.01 pixels here.
x, y = shown(51.5, 0)
if math.hypot(x, y - 103) > 0.05:
    sys.exit(f"the point pointed at is shown at ({x:.2f}, {y:.2f}), not under the pointer at (0, 103)")
x, y = shown(51.507, -0.128)
if math.hypot(x, y - 103) > 1.5:
    sys.exit(f"London is shown at ({x:.2f}, {y:.2f}), not under the pointer at (0, 103)")
EOF
  fail "London left the pointer"
echo "wheel session passed"
