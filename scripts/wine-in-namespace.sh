#!/usr/bin/env bash
# Inside a network namespace of its own (started through `unshare -n`): sets up
# loopback with multicast, starts a Wine prefix and its wineserver here, checks that
# the wineserver shares this namespace, runs the command and stops the wineserver.
# VELMORA_WINE_PREFIX names an empty directory for the prefix.
set -euo pipefail
: "${VELMORA_WINE_PREFIX:?an empty directory for the Wine prefix}"
own_namespace=$(readlink /proc/self/ns/net)
[ "$own_namespace" != "$(readlink /proc/1/ns/net)" ] || { echo "wine-in-namespace.sh: not in a namespace of its own" >&2; exit 1; }

ip link set lo up
ip link set lo multicast on
# Answers must come from the address their URL names, so multicast leaves from 127.0.0.1.
ip route add 239.0.0.0/8 dev lo src 127.0.0.1

export WINEPREFIX=$VELMORA_WINE_PREFIX WINEARCH=win64 WINEDEBUG=-all DISPLAY=${VELMORA_WINE_DISPLAY:-}
# No Mono or Gecko download offers, no desktop menu entries.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
wine=/usr/lib/wine/wine64

# The wineserver of this prefix: the one working in the prefix's server directory,
# which is named after the prefix's device and inode.
prefix_server() {
  local dir pid
  dir=$(printf 'server-%x-%x' "$(stat -c %d "$WINEPREFIX")" "$(stat -c %i "$WINEPREFIX")")
  for pid in $(pgrep -x wineserver64 || true) $(pgrep -x wineserver || true); do
    case "$(readlink "/proc/$pid/cwd" 2>/dev/null)" in */"$dir") echo "$pid"; return 0 ;; esac
  done
  return 1
}

# Nothing of this prefix may outlive the namespace.
wait_until_stopped() {
  for _ in $(seq 50); do prefix_server >/dev/null || return 0; sleep 0.2; done
  echo "wine-in-namespace.sh: the wineserver did not stop" >&2
  return 1
}
stop_server() { wineserver -k 2>/dev/null || true; wait_until_stopped; }
trap stop_server EXIT

# Starts the prefix's wineserver and makes sure it lives in this namespace. `wineserver -p`
# may return before the server has moved into its directory, where prefix_server finds it.
start_server() {
  wineserver -p
  for _ in $(seq 50); do server=$(prefix_server) && break; sleep 0.2; done
  [ -n "${server:-}" ] || { echo "wine-in-namespace.sh: the wineserver did not start" >&2; exit 1; }
  if [ "$(readlink "/proc/$server/ns/net")" != "$own_namespace" ]; then
    echo "wine-in-namespace.sh: the wineserver is outside this run's network namespace; refusing" >&2
    exit 1
  fi
}

if prefix_server >/dev/null; then
  echo "wine-in-namespace.sh: a wineserver of this prefix already runs; refusing" >&2
  exit 1
fi
start_server
"$wine" wineboot -i </dev/null >/dev/null 2>&1
# Debian's Wine does not look in its own font folder: without Tahoma dialog units change size.
cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
# Without a display, the null graphics driver: windows and controls work, nothing is drawn.
if [ -z "$DISPLAY" ]; then
  "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >/dev/null 2>&1
fi
# The desktop process chose its graphics driver when the prefix was made: a new server
# starts a new one, which reads the setting.
wineserver -k
wait_until_stopped
start_server
# The background services inherit the first client's output and live as long as the
# server: started here with their output thrown away, so no later pipe stays open.
"$wine" cmd /c exit </dev/null >/dev/null 2>&1

# The server must still be the one checked above.
[ "$(prefix_server)" = "$server" ] || { echo "wine-in-namespace.sh: the wineserver changed" >&2; exit 1; }
export VELMORA_WINE_NAMESPACE=$own_namespace
"$@"
