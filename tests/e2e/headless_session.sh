#!/usr/bin/env bash
# scripts/run.sh without a display, on displays :61 to :63, which no other
# test uses: it passes over a display whose X socket another program holds
# and a locked display, prints the VNC socket and password of the server it
# started, serves VNC on that socket only (a private one, no TCP port) and X
# on its abstract socket only (no file in /tmp/.X11-unix), keeps the X
# display to holders of its cookie, gives the windows frames, and on
# SIGTERM, SIGINT or SIGHUP lets the program write its files before the
# servers stop. With every display taken it stops with a message.
#
#   headless_session.sh <build folder> <source folder>
set -euo pipefail

build=$(cd "$1" && pwd)
top=$(cd "$2" && pwd)
work=$(mktemp -d)
holder=""
run=""
fake_lock=/tmp/.X62-lock
cleanup() {
  [ -n "$run" ] && kill -TERM "$run" 2>/dev/null && wait "$run" 2>/dev/null
  [ -n "$holder" ] && kill -TERM "$holder" 2>/dev/null && wait "$holder" 2>/dev/null
  [ -f "$work/fake_lock" ] && rm -f "$fake_lock"
  rm -rf "$work"
}
trap cleanup EXIT

. "$(dirname "$0")/lib.sh"
# Stops with the message and what run.sh said.
fail() {
  echo "FAIL: $*" >&2
  echo "--- run.sh said:" >&2
  cat "$work/out.txt" >&2 || true
  exit 1
}

for n in 61 62 63; do
  [ ! -e "/tmp/.X$n-lock" ] || fail "display :$n is in use; this test needs :61 to :63"
done

program="$work/program"
mkdir -p "$build/e2e-shots"
mkdir -p "$program"
cp "$build/skylarcs" "$build/earth.dat" "$program/"

# Another program on display :61's abstract X socket, and a lock of :62.
python3 -c 'import signal, socket, time
signal.signal(signal.SIGTERM, lambda *_: exit(0))
s = socket.socket(socket.AF_UNIX)
s.bind("\0/tmp/.X11-unix/X61")
s.listen()
time.sleep(600)' &
holder=$!
x61() { ss -Hxl 2>/dev/null | awk '$5 == "@/tmp/.X11-unix/X61"'; }
for _ in $(seq 1 400); do [ -n "$(x61)" ] && break; sleep 0.1; done
check -n "$(x61)"
printf '%10d\n' $$ > "$fake_lock"
touch "$work/fake_lock"

# Starts run.sh as from a terminal, with the three signals at their defaults.
start() {
  put_edited_files "$program"
  : > "$work/out.txt"
  env -u DISPLAY -u WAYLAND_DISPLAY SKYLARCS_PROGRAM="$program/skylarcs" SKYLARCS_DISPLAYS="$1" \
    env --default-signal=INT,TERM,HUP "$top/scripts/run.sh" >"$work/out.txt" 2>&1 &
  run=$!
}
# Waits up to 20 seconds for run.sh to end; its status.
finish() {
  local status=0
  for _ in $(seq 1 200); do kill -0 "$run" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$run" 2>/dev/null && fail "run.sh did not end"
  wait "$run" || status=$?
  run=""
  return "$status"
}

for signal in TERM INT HUP; do
  start "61 62 63"
  for _ in $(seq 1 200); do grep -q '^  password' "$work/out.txt" && break; sleep 0.1; done
  grep -q '^  password' "$work/out.txt" || fail "no password printed"

  # The next free display, its VNC socket and a password of 8 characters.
  socket=$(sed -n 's|^  socket    \(/.*\)   (display :63)$|\1|p' "$work/out.txt")
  [ -n "$socket" ] || fail "not on display :63"
  password=$(sed -n 's/^  password  //p' "$work/out.txt")
  [[ "$password" =~ ^[A-Za-z0-9]{8}$ ]] || fail "password '$password'"

  # The program, its display and its cookie: a file of its own, 0600 in a
  # 0700 folder.
  app=""
  for _ in $(seq 1 400); do app=$(pgrep -P "$run" -x skylarcs || true); [ -n "$app" ] && break; sleep 0.1; done
  check -n "$app"
  cookie=$(tr '\0' '\n' < "/proc/$app/environ" | sed -n 's/^XAUTHORITY=//p')
  check "$(tr '\0' '\n' < "/proc/$app/environ" | sed -n 's/^DISPLAY=//p')" = ":63"
  check -s "$cookie"
  check "$(stat -c %a "$cookie")" = 600
  check "$(stat -c %a "$(dirname "$cookie")")" = 700
  export DISPLAY=:63

  if [ "$signal" = TERM ]; then
    # A client with the cookie gets in; one without it, or with another, is refused.
    XAUTHORITY="$cookie" xdpyinfo >/dev/null 2>&1 || fail "a client with the cookie was refused"
    XAUTHORITY=/dev/null xdpyinfo >/dev/null 2>&1 && fail "a client without a cookie got in"
    XAUTHORITY="$work/other" xauth -q add :63 MIT-MAGIC-COOKIE-1 "$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
    XAUTHORITY="$work/other" xdpyinfo >/dev/null 2>&1 && fail "a client with a wrong cookie got in"
    # No TCP at all; X on its abstract socket only; VNC on a socket of its
    # own, 0600 in the private folder, that answers as a VNC server.
    xvnc=$(pgrep -P "$run" -x Xvnc)
    check -n "$xvnc"
    check -z "$(ss -Hltnp | grep "pid=$xvnc,")"
    check ! -e /tmp/.X11-unix/X63
    check -S "$socket"
    check "$(stat -c %a "$socket")" = 600
    check "$(dirname "$socket")" = "$(dirname "$cookie")"
    greeting=$(python3 -c 'import socket, sys
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])
print(s.recv(12).decode().strip())' "$socket")
    check "$greeting" = "RFB 003.008"
    # The window manager framed the main window.
    main=$(XAUTHORITY="$cookie" timeout 10 xdotool search --sync --onlyvisible --name '^Skylarcs$' | head -1)
    frame=$(XAUTHORITY="$cookie" xprop -id "$main" _NET_FRAME_EXTENTS)
    [[ "$frame" =~ =\ [0-9]+,\ [0-9]+,\ [1-9][0-9]*, ]] || fail "no frame: $frame"
    XAUTHORITY="$cookie" import -window root "$build/e2e-shots/headless.png" 2>/dev/null || true
  else
    XAUTHORITY="$cookie" timeout 10 xdotool search --sync --onlyvisible --name '^Skylarcs$' >/dev/null
  fi
  unset DISPLAY

  # The signal to run.sh: the program ends as on Quit and writes its files,
  # then the servers stop and the secrets go.
  kill "-$signal" "$run"
  finish || fail "run.sh ended with $? after SIG$signal"
  edited_files_written "$program" "SIG$signal"
  kill -0 "$app" 2>/dev/null && fail "the program still runs"
  check ! -e /tmp/.X63-lock
  check -z "$(ss -Hxl | awk '$5 == "@/tmp/.X11-unix/X63"')"
  check ! -e "$(dirname "$cookie")"
done

# Every display taken: a message, no address, no password, no server left.
start "61 62"
if finish; then fail "run.sh succeeded with every display taken"; fi
grep -q "No VNC session started" "$work/out.txt" || fail "no message"
grep -q "password" "$work/out.txt" && fail "a password was printed"
check ! -e /tmp/.X61-lock
echo "headless session passed"
