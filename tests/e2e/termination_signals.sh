#!/usr/bin/env bash
# SIGTERM, SIGINT and SIGHUP end the real program as File, Quit does: it
# leaves its event loop and writes its three files. Also during the start-up
# warning, and a signal ignored at the start stays ignored.
#
#   termination_signals.sh <build folder>      (run under xvfb-run)
set -euo pipefail

build=$(cd "$1" && pwd)
work=$(mktemp -d)
pid=""
trap '[ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null; rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
window() { timeout 10 xdotool search --sync --onlyvisible --name "^$1\$" >/dev/null || fail "no window '$1'"; }
running() { kill -0 "$pid" 2>/dev/null; }
# Waits up to 10 seconds for the program to end; true when it ended with 0.
ended() {
  for _ in $(seq 1 100); do running || break; sleep 0.1; done
  running && return 1
  wait "$pid"
}

program="$work/program"
mkdir -p "$program"
cp "$build/skylarcs" "$build/earth.dat" "$program/"

# The three files as a user might have edited them: the program writes them
# back in its own form, so a file written shows.
put_files() {
  rm -f "$program"/*.ini
  printf '140\r\n10\r\n20\r\n2\r\nzoom\r\n' > "$program/skylarcs.ini"
  printf 'ALPHA 51.5 -0.1\r\n' > "$program/stations.ini"
  for colour in RED BLUE GREEN MAGENTA CYAN YELLOW; do
    printf '\r\n000\r\n\r\n000\r\n\r\n1.0\r\n%s\r\n' "$colour"
  done > "$program/plotlines.ini"
  touch -d 2001-01-01 "$program"/*.ini
}
written() {
  [ "$(tr -d '\r' < "$program/skylarcs.ini")" = $'140.000\n10.000\n20.000\n2.000\nzoom' ] || fail "$1: skylarcs.ini not written"
  [ "$(tr -d '\r' < "$program/stations.ini")" = "ALPHA  51.5  -0.1" ] || fail "$1: stations.ini not written"
  [ "$(stat -c %Y "$program/plotlines.ini")" -gt "$(date -d 2001-01-02 +%s)" ] || fail "$1: plotlines.ini not written"
  [ "$(tr -d '\r' < "$program/plotlines.ini" | wc -l)" = 42 ] || fail "$1: plotlines.ini not whole"
}

# Each signal with the window up. The program is started with the three at
# their defaults, as from a terminal (a script's background job would
# otherwise ignore SIGINT).
for signal in TERM INT HUP; do
  put_files
  env --default-signal=TERM,INT,HUP "$program/skylarcs" >"$work/log.txt" 2>&1 &
  pid=$!
  window Skylarcs
  kill "-$signal" "$pid"
  ended || fail "SIG$signal did not end the program as Quit does"
  pid=""
  written "SIG$signal"
done

# During the start-up warning (no skylarcs.ini): the warning goes, the
# program ends, and the defaults are written.
put_files
rm "$program/skylarcs.ini"
env --default-signal=TERM "$program/skylarcs" >"$work/log.txt" 2>&1 &
pid=$!
window Warning
kill -TERM "$pid"
ended || fail "SIGTERM during the warning did not end the program"
pid=""
[ "$(tr -d '\r' < "$program/skylarcs.ini" | sed -n 1p)" = "138.500" ] || fail "no settings written after the warning"

# A hangup ignored at the start (nohup) is still ignored; TERM still ends.
put_files
env --ignore-signal=HUP --default-signal=TERM "$program/skylarcs" >"$work/log.txt" 2>&1 &
pid=$!
window Skylarcs
kill -HUP "$pid"
sleep 1
running || fail "an ignored SIGHUP ended the program"
kill -TERM "$pid"
ended || fail "SIGTERM after an ignored SIGHUP did not end the program"
pid=""
written "SIGTERM after SIGHUP"
echo "termination signals passed"
