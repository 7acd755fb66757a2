#!/usr/bin/env bash
# Builds the Windows programs and runs their tests under Wine. A Windows program's
# sockets live in the network namespace of the wineserver, not of the program, so a
# fresh Wine prefix, its wineserver and every test start inside one private network
# namespace made for this run, and the run refuses to go on unless the wineserver's
# namespace is the run's own. Needs root.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build-windows.sh
[ "$(id -u)" -eq 0 ] || { echo "test-windows.sh: needs root for its network namespace" >&2; exit 1; }

prefix=$(mktemp -d "$PWD/build-win/wine-prefix.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
VELMORA_WINE_PREFIX=$prefix timeout 1800 unshare -n bash scripts/wine-in-namespace.sh \
  ctest --test-dir build-win --timeout 180 --output-on-failure --no-tests=error
