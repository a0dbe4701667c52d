#!/usr/bin/env bash
# skylarcs-batch beside the real program: the program, started on the starter
# files, plots and saves its map through the dialog; skylarcs-batch on the same
# files must write the same bytes. Then its other outputs, its messages and
# exit statuses, and that it leaves the program's files alone.
#
#   batch_session.sh <build folder>      (run under xvfb-run)
set -euo pipefail

build=$(cd "$1" && pwd)
starters="$(cd "$(dirname "$0")/../.." && pwd)/data/starter"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
shots=${SKYLARCS_E2E_SHOTS:-$build/e2e-shots}
mkdir -p "$shots"

fail() {
  echo "FAIL: $*" >&2
  import -window root "$shots/batch-failure.png" 2>/dev/null || true
  exit 1
}
window() { timeout 10 xdotool search --sync --onlyvisible --name "^$1\$" | head -1 || fail "no window '$1'"; }
click() { xdotool mousemove --window "$1" "$2" "$3" click 1; sleep 0.3; }
gone() { ! xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }
check() { [ "$@" ] || fail "check failed: $*"; }

program="$work/program"
mkdir -p "$program" "$work/saved" "$work/elsewhere"
cp "$build/skylarcs" "$build/skylarcs-batch" "$build/earth.dat" "$program/"
cp "$starters/"* "$program/"
cd "$work"

# The window: start on the starter files (no warnings), Plot now, File, Save.
"$program/skylarcs" >"$work/log.txt" 2>&1 &
pid=$!
main=$(window Skylarcs)
sleep 0.5
gone Warning || fail "the starter files gave a warning"
click "$main" 482 "$((18 + 377 + 12))"
sleep 3
click "$main" 18 8
click "$main" 40 28
window "Save As" >/dev/null
sleep 0.3
xdotool key ctrl+a
xdotool type --delay 10 -- "$work/saved/window.bmp"
xdotool key Return
sleep 1
gone "Save As" || fail "the save dialog did not close"
check -f "$work/saved/window.bmp"

# The batch on the same files, while the program still holds them.
sums() { (cd "$program" && md5sum skylarcs.ini stations.ini plotlines.ini earth.dat); }
before=$(sums)
"$program/skylarcs-batch" --dir "$program" --bmp "$work/batch.bmp" 2>"$work/err.txt" || fail "batch --bmp: $(cat "$work/err.txt")"
cmp "$work/saved/window.bmp" "$work/batch.bmp" || fail "the batch's BMP differs from the window's"
check ! -s "$work/err.txt"
check "$(sums)" = "$before"

# Quit the program.
click "$main" 18 8
click "$main" 40 50
for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
kill -0 "$pid" 2>/dev/null && fail "the program did not end"
wait "$pid" || fail "the program ended with an error"

# Its own folder by default, from anywhere; every output at once.
before=$(sums)
cd "$work/elsewhere"
"$program/skylarcs-batch" --png out.png --geojson out.geojson --kml out.kml --fix >fix.json 2>err.txt ||
  fail "batch outputs: $(cat err.txt)"
check "$(identify -format '%w %h' out.png)" = "720 380"
python3 - <<'PY' || fail "the batch's JSON outputs"
import json
fix = json.load(open("fix.json"))["candidates"]
assert fix and abs(fix[0]["latitude"] - 44.43) < 0.1 and abs(fix[0]["longitude"] - 26.10) < 0.1, fix
geo = json.load(open("out.geojson"))
kinds = [f["properties"]["kind"] for f in geo["features"]]
assert kinds.count("line") == 4 and kinds.count("station") == 6 and "candidate" in kinds, kinds
import xml.dom.minidom
xml.dom.minidom.parse("out.kml")
PY
check "$(sums)" = "$before"
ls "$program" | grep -qx map.bmp && fail "the batch wrote map.bmp"
ls "$work/elsewhere" | grep -qx map.bmp && fail "the batch wrote map.bmp"

# Help, a wrong command line, and its own files refused.
# Read whole first: grep -q stops at the first line, and the rest of a help
# text longer than a pipe write would meet a closed pipe.
help=$("$program/skylarcs-batch" --help) || fail "--help: status $?"
grep -q "^Usage: skylarcs-batch" <<<"$help" || fail "--help"
set +e
"$program/skylarcs-batch" --colour red 2>err.txt; status=$?
set -e
check "$status" = 64
grep -q "unknown option '--colour'" err.txt || fail "unknown option message"
set +e
"$program/skylarcs-batch" --bmp "$program/plotlines.ini" 2>err.txt; status=$?
set -e
check "$status" = 64
check "$(sums)" = "$before"

# A table that does not validate: the message on standard error, status 2.
bad="$work/bad"
mkdir -p "$bad"
cp "$program/skylarcs.ini" "$program/stations.ini" "$program/earth.dat" "$bad/"
sed '5s/.*/7,5x\r/' "$program/plotlines.ini" >"$bad/plotlines.ini"
set +e
"$program/skylarcs-batch" --dir "$bad" --bmp "$work/bad.bmp" 2>err.txt; status=$?
set -e
check "$status" = 2
grep -q "Invalid Delay in plot 1" err.txt || fail "the validation message: $(cat err.txt)"
check ! -e "$work/bad.bmp"

# Past the file-size limit (ulimit -f, as a cron job may have it) each output
# fails and is reported, status 1: the run is not killed by SIGXFSZ, leaves
# no temporary, and a hard-linked output keeps its content.
mkdir -p "$work/limit"
cd "$work/limit"
echo old >twin.kml
ln twin.kml out.kml
set +e
(ulimit -f 1; "$program/skylarcs-batch" --dir "$program" --geojson out.geojson --kml out.kml 2>err.txt); status=$?
set -e
check "$status" = 1
check "$(ls -A | tr '\n' ' ')" = "err.txt out.kml twin.kml "
check "$(cat out.kml)" = old
check "$(grep -c "Cannot create file out" err.txt)" = 2
echo "batch session passed"
