# What the scripts that drive the real program share: failing with a
# screenshot, finding its windows, clicking, answering its boxes, waiting for
# it to end, and the files as a user might have edited them. Sourced, not run.
#
# The sourcing script may set `failure_shot` (where a failure puts a picture
# of the screen) and keeps the program's process id in `pid`.

# A fresh folder `work`, removed when the script ends, and the folder `shots`
# for screenshots ($SKYLARCS_E2E_SHOTS, or e2e-shots in the build folder
# `build`).
work_folders() {
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  shots=${SKYLARCS_E2E_SHOTS:-$build/e2e-shots}
  mkdir -p "$shots"
}

# Stops the script with a message, and a picture of the screen where asked.
fail() {
  echo "FAIL: $*" >&2
  if [ -n "${failure_shot:-}" ]; then
    import -window root "$failure_shot" 2>/dev/null || true
    echo "screenshot: $failure_shot" >&2
  fi
  exit 1
}
check() { [ "$@" ] || fail "check failed: $*"; }

# The first visible window titled exactly $1 that is not the window $2,
# waiting up to 40 seconds. Error boxes carry the program's title, as the
# main window does.
window() {
  local id
  for _ in $(seq 1 400); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | grep -vx "${2:-none}" | head -1 || true)
    [ -n "$id" ] && { echo "$id"; return; }
    sleep 0.1
  done
  fail "no window '$1'"
}
gone() { ! xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }
# Clicks at a point of a window, in its own pixels.
click() { xdotool mousemove --window "$1" "$2" "$3" click 1; sleep 0.3; }
# Types each value into a cell of a table, moving on with Tab; an empty value
# passes its cell by.
cells() {
  local value
  for value in "$@"; do
    if [ -n "$value" ]; then xdotool type --delay 20 -- "$value"; fi
    xdotool key Tab
  done
}
# Answers a box titled $1 (not the window $2) with its default button, and
# waits for it to go before the next one is looked for.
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
# File, Quit in the main window $1.
quit() {
  click "$1" 18 8
  click "$1" 40 50
}
# Waits up to 40 seconds for the program to end; it must end by itself and
# with status 0. $1, where given, says what should have ended it.
ended() {
  local status=0
  for _ in $(seq 1 400); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail "${1:+$1: }the program did not end"
  wait "$pid" || status=$?
  pid=
  [ "$status" = 0 ] || fail "${1:+$1: }the program ended with status $status"
}

# The three files in folder $1 as a user might have edited them: the program
# writes them back in its own form, so a file written shows.
put_edited_files() {
  printf '140\r\n10\r\n20\r\n2\r\nzoom\r\n' >"$1/skylarcs.ini"
  printf 'ALPHA 51.5 -0.1\r\n' >"$1/stations.ini"
  for colour in RED BLUE GREEN MAGENTA CYAN YELLOW; do
    printf '\r\n000\r\n\r\n000\r\n\r\n1.0\r\n%s\r\n' "$colour"
  done >"$1/plotlines.ini"
}
# The settings and the stations of put_edited_files in folder $1, written back
# in the program's own form. $2 says after what.
edited_files_written() {
  [ "$(tr -d '\r' <"$1/skylarcs.ini")" = $'140.000\n10.000\n20.000\n2.000\nzoom' ] || fail "$2: skylarcs.ini not written"
  [ "$(tr -d '\r' <"$1/stations.ini")" = "ALPHA  51.5  -0.1" ] || fail "$2: stations.ini not written"
}
