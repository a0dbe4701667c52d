#!/usr/bin/env bash
# Installs what is missing, builds Skylarcs (the program and its data files
# only; scripts/test.sh builds everything) and starts it.
#
# Without a display (no DISPLAY or WAYLAND_DISPLAY), the window is served by a
# private X server with VNC, reachable by this user only. X listens on an
# abstract socket only (no file in /tmp/.X11-unix that another account could
# swap, no TCP), and its clients need a fresh cookie kept in a private folder.
# VNC listens on a Unix-domain socket in that folder (mode 0600; no TCP
# port), so no other account can connect, nor spend the server's allowance
# of wrong passwords; a one-time password still guards it. A small window
# manager gives the windows frames. SIGTERM, SIGINT or SIGHUP ask the
# program to end as File, Quit does; the servers stop once it has ended.
#
# For tests: SKYLARCS_PROGRAM names a program file to run as it is (nothing is
# installed or built); SKYLARCS_DISPLAYS lists the X display numbers to try
# (1 to 50 otherwise).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${SKYLARCS_BUILD_DIR:-$top/build}

if [ -n "${SKYLARCS_PROGRAM:-}" ]; then
  program=$SKYLARCS_PROGRAM
else
  "$top/scripts/setup-debian.sh"
  [ -f "$build/CMakeCache.txt" ] || cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j"$(nproc)" --target skylarcs skylarcs_data
  program=$build/skylarcs
fi

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$program"
fi

# ---- No display: a private X server with VNC on localhost. ----

say() { printf '%s\n' "$*" >&2; }

umask 077
secrets=$(mktemp -d)  # mode 0700: the cookie, the VNC password and socket, the logs
xvnc=""
wm=""
app=""

# Stops a server we started and waits for it, at most 5 seconds.
stop() {
  [ -n "$1" ] || return 0
  if kill -TERM "$1" 2>/dev/null; then
      for _ in $(seq 1 50); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$1" 2>/dev/null || true
  fi
  wait "$1" 2>/dev/null || true
}
cleanup() {
  stop "$wm"
  stop "$xvnc"
  rm -rf "$secrets"
}
trap cleanup EXIT
# Until the program runs, a signal simply ends the script (and the servers).
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# 8 characters drawn uniformly from 62: bytes of 248 and above are dropped,
# so that each character stands for 4 byte values.
alphabet=ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789
password=""
while [ "${#password}" -lt 8 ]; do
  for byte in $(od -An -v -N32 -tu1 /dev/urandom); do
    if [ "$byte" -lt 248 ] && [ "${#password}" -lt 8 ]; then password+=${alphabet:byte%62:1}; fi
  done
done
printf '%s\n' "$password" | vncpasswd -f >"$secrets/passwd"

# A fresh MIT-MAGIC-COOKIE-1, given to xauth on its input, never on a
# command line that other accounts can read.
export XAUTHORITY="$secrets/Xauthority"
cookie=$(od -An -v -N16 -tx1 /dev/urandom | tr -d ' \n')
: >"$XAUTHORITY"

# The processes listening on the Unix-domain socket $1 ("@name" for an
# abstract one), as ss shows them.
listeners() { ss -Hxlp 2>/dev/null | awk -v name="$1" '$5 == name'; }
# Whether something listens on the socket $1, and whether all that listens
# there is our process $2 (and something does).
listening() { [ -n "$(listeners "$1")" ]; }
ours() {
  local found
  found=$(listeners "$1")
  [ -n "$found" ] && ! grep -qv "pid=$2," <<<"$found"
}

vnc_socket="$secrets/vnc.sock"

# Starts Xvnc on display $1; true once it is ours, listening and answering.
start_server() {
  local n=$1
  printf 'add :%s MIT-MAGIC-COOKIE-1 %s\n' "$n" "$cookie" | xauth -q source -
  # A session of its own, so that a terminal's Ctrl-C or hangup reaches only
  # this script, which ends the program first. X on its abstract socket only;
  # VNC on a socket of ours (rfbunixmode 384 is 0600), with no TCP port.
  setsid Xvnc ":$n" -auth "$XAUTHORITY" -nolisten tcp -nolisten unix -rfbport -1 \
    -rfbunixpath "$vnc_socket" -rfbunixmode 384 \
    -rfbauth "$secrets/passwd" -SecurityTypes VncAuth -desktop Skylarcs \
    -geometry 1024x768 -depth 24 >"$secrets/xvnc-$n.log" 2>&1 </dev/null &
  xvnc=$!
  for _ in $(seq 1 100); do
    if ! kill -0 "$xvnc" 2>/dev/null; then break; fi
    if ours "@/tmp/.X11-unix/X$n" "$xvnc" && ours "$vnc_socket" "$xvnc" &&
      xdpyinfo -display ":$n" >/dev/null 2>&1; then
      return 0
    fi
    sleep 0.1
  done
  stop "$xvnc"
  xvnc=""
  return 1
}

display=""
for n in ${SKYLARCS_DISPLAYS:-$(seq 1 50)}; do
  # Taken by a server of anyone's, or its socket by any program.
  if [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] || listening "@/tmp/.X11-unix/X$n"; then continue; fi
  if start_server "$n"; then display=$n; break; fi
done
if [ -z "$display" ]; then
  say "No VNC session started: every display tried (${SKYLARCS_DISPLAYS:-1 to 50}) is in use,"
  say "or the server did not start. Free one, or stop an old session."
  exit 1
fi
export DISPLAY=":$display"
unset WAYLAND_DISPLAY

# The window manager, and a moment for it to take over the screen.
if command -v openbox >/dev/null; then
  setsid openbox --sm-disable >"$secrets/openbox.log" 2>&1 </dev/null &
  wm=$!
  for _ in $(seq 1 50); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
  done
else
  say "openbox is missing: the windows will have no frames (scripts/setup-debian.sh installs it)."
fi

cat <<MSG
No display here, so Skylarcs runs on a VNC server that only you can reach, on a socket of yours:
  socket    $vnc_socket   (display :$display)
  password  $password
View it on this machine with TigerVNC's viewer (Debian's tigervnc-viewer):  vncviewer $vnc_socket
or from another machine through SSH:  ssh -L 5900:$vnc_socket <this-host>
then point the viewer at localhost:5900. Quit Skylarcs (File, Quit) to stop.
MSG

# From here a signal asks the program to end; the servers stop after it.
ask_end() { kill -TERM "$app" 2>/dev/null || true; }
pending=""
trap 'pending=1' INT TERM HUP
"$program" &
app=$!
trap ask_end INT TERM HUP
[ -z "$pending" ] || ask_end
status=0
while :; do
  wait "$app" && status=0 || status=$?
  kill -0 "$app" 2>/dev/null || break  # the wait was cut short by a signal
done
exit "$status"
