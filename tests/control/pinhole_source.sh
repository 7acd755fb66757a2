#!/usr/bin/env bash
# Runs PinholeSourceTest with two global IPv6 addresses on one interface of this run's own
# network namespace and the router's address on its peer, and takes them away again. The
# Windows build runs it in the namespace scripts/wine-in-namespace.sh made, where the
# wineserver, and so every Windows program's sockets, live.
# Usage: pinhole_source.sh ENGINE_TESTS [EMULATOR]
set -euo pipefail
tests=$1
emulator=${2:-}
[ -n "${VELMORA_WINE_NAMESPACE:-}" ] && [ "$(readlink /proc/self/ns/net)" = "$VELMORA_WINE_NAMESPACE" ] || {
  echo "pinhole_source.sh: runs only in the namespace of a Wine run (scripts/test-windows.sh)" >&2
  exit 1
}
link=vlmsrc$$
ip link add "$link" type veth peer name "${link}p"
trap 'ip link del "$link" 2>/dev/null || true' EXIT
ip link set "$link" up
ip link set "${link}p" up
ip -6 addr add 2001:db8:1::2/64 dev "$link" nodad
# Added last, listed first: the address the system picks for a socket bound to none.
ip -6 addr add 2001:db8:1::3/64 dev "$link" nodad
ip -6 addr add 2001:db8:1::1/64 dev "${link}p" nodad
VELMORA_PINHOLE_SOURCE="2001:db8:1::2 2001:db8:1::1" $emulator "$tests" --gtest_filter='PinholeSourceTest.*'
