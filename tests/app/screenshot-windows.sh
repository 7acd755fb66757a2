#!/usr/bin/env bash
# Writes docs/screenshot-windows.png: the Windows dialog after a listing and a "Map My Port" run
# against a scripted gateway, drawn by Wine on a virtual X server inside a private
# network namespace made for the run (needs root). Wine's virtual desktop gives the
# window its frame, as there is no window manager.
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ "${1:-}" != inside ]; then
  VELMORA_WINDOWS_SCREENSHOT=1 bash scripts/install-deps-windows.sh
  bash scripts/build-windows.sh >/dev/null
  prefix=$(mktemp -d "$PWD/build-win/wine-prefix.XXXXXX")
  trap 'rm -rf "$prefix"' EXIT
  VELMORA_WINE_PREFIX=$prefix timeout 300 unshare -n bash "$0" inside
  echo "wrote docs/screenshot-windows.png"
  exit 0
fi

# Inside the namespace: a virtual X server first, then Wine on it.
display=:73
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 50); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done
VELMORA_WINE_DISPLAY=$display bash scripts/wine-in-namespace.sh bash -c '
  /usr/lib/wine/wine64 explorer /desktop=velmora,800x600 build-win/tests/app/velmora_win32_screenshot.exe 15 \
    </dev/null >/dev/null 2>&1 &
  for _ in $(seq 100); do xwininfo -name Velmora >/dev/null 2>&1 && break; sleep 0.2; done
  # The map against the gateway takes well under this; the window also needs its first paint.
  sleep 3
  mkdir -p docs
  # The dialog with the frame Wine draws for it, without the desktop around it.
  import -window "$(xwininfo -name Velmora | awk "/Window id:/{print \$4}")" docs/screenshot-windows.png
'
