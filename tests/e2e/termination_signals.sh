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

. "$(dirname "$0")/lib.sh"
running() { kill -0 "$pid" 2>/dev/null; }

program="$work/program"
mkdir -p "$program"
cp "$build/skylarcs" "$build/earth.dat" "$program/"

# The three files as a user might have edited them, dated in the past, so
# that a plotlines.ini written shows too.
put_files() {
  rm -f "$program"/*.ini
  put_edited_files "$program"
  touch -d 2001-01-01 "$program"/*.ini
}
written() {
  edited_files_written "$program" "$1"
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
  window Skylarcs >/dev/null
  kill "-$signal" "$pid"
  ended "SIG$signal"
  written "SIG$signal"
done

# During the start-up warning (no skylarcs.ini): the warning goes, the
# program ends, and the defaults are written.
put_files
rm "$program/skylarcs.ini"
env --default-signal=TERM "$program/skylarcs" >"$work/log.txt" 2>&1 &
pid=$!
window Warning >/dev/null
kill -TERM "$pid"
ended "SIGTERM during the warning"
[ "$(tr -d '\r' < "$program/skylarcs.ini" | sed -n 1p)" = "138.500" ] || fail "no settings written after the warning"

# A hangup ignored at the start (nohup) is still ignored; TERM still ends.
put_files
env --ignore-signal=HUP --default-signal=TERM "$program/skylarcs" >"$work/log.txt" 2>&1 &
pid=$!
window Skylarcs >/dev/null
kill -HUP "$pid"
sleep 1
running || fail "an ignored SIGHUP ended the program"
kill -TERM "$pid"
ended "SIGTERM after an ignored SIGHUP"
written "SIGTERM after SIGHUP"

# A file that cannot be written when a signal ends the program: no box that
# no one may be there to answer (the terminal gone, a headless session), but
# the failure on standard error, the other files still written, and a
# status that is not 0.
put_files
chmod a-w "$program/stations.ini"
env --default-signal=TERM "$program/skylarcs" >"$work/log.txt" 2>&1 &
pid=$!
window Skylarcs >/dev/null
kill -TERM "$pid"
for _ in $(seq 1 200); do running || break; sleep 0.1; done
running && fail "a file that could not be written kept the program from ending"
status=0
wait "$pid" || status=$?
pid=
[ "$status" != 0 ] || fail "a file not written, yet status 0"
grep -qx "Skylarcs: File access denied." "$work/log.txt" || fail "the failure not on standard error: $(cat "$work/log.txt")"
[ "$(tr -d '\r' <"$program/skylarcs.ini")" = $'140.000\n10.000\n20.000\n2.000\nzoom' ] || fail "skylarcs.ini not written after the failure"
[ "$(tr -d '\r' < "$program/plotlines.ini" | wc -l)" = 42 ] || fail "plotlines.ini not written after the failure"
chmod u+w "$program/stations.ini"

echo "termination signals passed"
