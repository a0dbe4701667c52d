#!/usr/bin/env bash
# Runs the real program on a private X server where only the real program
# shows the fault:
#  - FIFOs in place of skylarcs.ini, plotlines.ini and earth.dat, and
#    stations.ini linked to /dev/zero: the start must not hang, the window
#    must appear after the usual warnings, and at the end none of them is
#    replaced (three error boxes);
#  - a file-size limit (ulimit -f 100) smaller than map.bmp: click-to-centre
#    reports the failed write, the program lives on, the old map.bmp stays
#    whole with no temporary file beside it, and Quit still writes the files.
#
#   file_faults_session.sh <build folder>      (run under xvfb-run)
set -euo pipefail

build=$(cd "$1" && pwd)
work=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
shots=${SKYLARCS_E2E_SHOTS:-$build/e2e-shots}
mkdir -p "$shots"

fail() {
  echo "FAIL: $*" >&2
  import -window root "$shots/file-faults-failure.png" 2>/dev/null || true
  echo "screenshot: $shots/file-faults-failure.png" >&2
  exit 1
}

# The first visible window titled exactly $1 that is not $2, waiting up to
# 10 seconds. Error boxes carry the program's title, as the main window does.
window() {
  local id
  for _ in $(seq 1 100); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | grep -vx "${2:-none}" | head -1 || true)
    [ -n "$id" ] && { echo "$id"; return; }
    sleep 0.1
  done
  fail "no window '$1'"
}
click() { xdotool mousemove --window "$1" "$2" "$3" click 1; sleep 0.3; }
# Answers a box titled $1 (not the window $2) with its default button.
answer() {
  local box
  box=$(window "$1" "${2:-}")
  xdotool windowfocus --sync "$box"
  xdotool key Return
  for _ in $(seq 1 50); do
    xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | grep -qx "$box" || break
    sleep 0.1
  done
}
quit() {
  click "$1" 18 8
  click "$1" 40 50
}
# Waits for the program to end; it must end by itself and without an error.
ended() {
  for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
  kill -0 "$pid" 2>/dev/null && fail "the program did not end"
  wait "$pid" || fail "the program ended with status $?"
  pid=
}
kind() { stat -c %F "$1"; }

# 1. Files that are not files.
program="$work/fifos"
mkdir -p "$program"
cp "$build/skylarcs" "$program/"
for name in skylarcs.ini plotlines.ini earth.dat; do mkfifo "$program/$name"; done
ln -s /dev/zero "$program/stations.ini"
(cd "$work" && exec "$program/skylarcs") >"$work/log.txt" 2>&1 &
pid=$!
answer Warning   # skylarcs.ini
answer Skylarcs  # earth.dat: "File access denied", before the main window is shown
answer Warning   # stations.ini
answer Warning   # plotlines.ini
main=$(window Skylarcs)
sleep 0.5
import -window root "$shots/fifos-started.png"
quit "$main"
for _ in 1 2 3; do answer Skylarcs "$main"; done  # "File access denied" for each
ended
for name in skylarcs.ini plotlines.ini earth.dat; do
  [ "$(kind "$program/$name")" = fifo ] || fail "$name was replaced"
done
[ "$(readlink "$program/stations.ini")" = /dev/zero ] || fail "stations.ini was replaced"
[ "$(ls -A "$program" | wc -l)" = 5 ] || fail "files left: $(ls -A "$program")"

# 2. A file-size limit smaller than map.bmp (129,718 bytes).
program="$work/limited"
cwd="$work/cwd"
mkdir -p "$program" "$cwd"
cp "$build/skylarcs" "$build/earth.dat" "$program/"
printf '138.500\r\n0.000\r\n0.000\r\n1.000\r\nfull\r\n' >"$program/skylarcs.ini"
: >"$program/stations.ini"
for _ in $(seq 1 42); do printf '\r\n'; done >"$program/plotlines.ini"
printf 'old' >"$cwd/map.bmp"
(cd "$cwd" && ulimit -f 100 && exec "$program/skylarcs") >"$work/log.txt" 2>&1 &
pid=$!
main=$(window Skylarcs)
sleep 0.5
click "$main" 360 "$((18 + 16 + 100))"
answer Confirm
sleep 1
kill -0 "$pid" 2>/dev/null || fail "the program died at the file-size limit"
answer Skylarcs "$main"  # "Cannot create file map.bmp"
[ "$(cat "$cwd/map.bmp")" = old ] || fail "map.bmp was changed"
[ "$(ls -A "$cwd")" = map.bmp ] || fail "files left beside map.bmp: $(ls -A "$cwd")"
import -window root "$shots/limited-centred.png"
quit "$main"
ended
[ "$(tr -d '\r' <"$program/skylarcs.ini" | sed -n 5p)" = zoom ] || fail "skylarcs.ini was not written"
[ "$(ls -A "$program" | wc -l)" = 5 ] || fail "files left: $(ls -A "$program")"
echo "file faults session passed"
