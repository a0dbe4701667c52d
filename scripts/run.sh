#!/usr/bin/env bash
# Installs what is missing, builds Skylarcs and starts it.
#
# Without a display (no DISPLAY or WAYLAND_DISPLAY), the window is served by a
# VNC server that listens on this machine only, with a one-time password.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${SKYLARCS_BUILD_DIR:-$top/build}

"$top/scripts/setup-debian.sh"
"$top/scripts/build.sh"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$build/skylarcs"
fi

# No display: a private X server with VNC on localhost.
display=""
for n in $(seq 1 50); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=$n; break; fi
done
[ -n "$display" ] || { echo "No free X display number found." >&2; exit 1; }
port=$((5900 + display))
secrets=$(mktemp -d)
trap 'kill "${xvnc:-}" 2>/dev/null || true; rm -rf "$secrets"' EXIT
password=$(head -c 64 /dev/urandom | tr -dc 'A-Za-z0-9' | head -c 8)
printf '%s\n' "$password" | vncpasswd -f > "$secrets/passwd"
chmod 600 "$secrets/passwd"
Xvnc ":$display" -localhost -rfbport "$port" -rfbauth "$secrets/passwd" -SecurityTypes VncAuth \
  -geometry 1024x768 -depth 24 >"$secrets/xvnc.log" 2>&1 &
xvnc=$!
for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done

cat <<MSG
No display here, so Skylarcs runs on a VNC server that only this machine can reach:
  address   localhost:$port   (display :$display)
  password  $password
View it with a VNC viewer on this machine, e.g.  vncviewer localhost:$port
or from another machine through SSH:  ssh -L $port:localhost:$port <this-host>
then point the viewer at localhost:$port. Quit Skylarcs (File, Quit) to stop.
MSG
DISPLAY=":$display" "$build/skylarcs"
