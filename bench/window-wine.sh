#!/usr/bin/env bash
# Times the Windows window (velmora.exe's dialog on Win32 controls) listing many entries
# under Wine against `velmora-cli.exe list` under the same Wine, on the same scripted
# router, and writes the figures into docs/benchmarks.md. The router, the Wine prefix,
# its wineserver and both programs live in one network namespace made for the run
# (scripts/wine-in-namespace.sh). Needs root.
# Usage: bash bench/window-wine.sh [--entries N] [--runs N] [--warmups N]
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-}" in
  -h|--help) echo "usage: bash bench/window-wine.sh [--entries N] [--runs N] [--warmups N]"; exit 0 ;;
esac
if [ "$(id -u)" -ne 0 ]; then
  echo "bench/window-wine.sh: needs root for a network namespace of its own" >&2
  exit 1
fi

bash scripts/install-deps.sh
# The Windows programs, as scripts/test-windows.sh builds them.
bash scripts/build-windows.sh >/dev/null

# The Linux side starts the scripted router and does the timing, as bench/window.sh.
dir=build-bench
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_WITH_QT=ON -DVELMORA_BUILD_TESTS=ON >/dev/null
cmake --build "$dir" --target velmora_bench_window

prefix=$(mktemp -d "$PWD/build-win/wine-prefix.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
# Exits 3 when the window takes more than its goal's multiple of velmora-cli.exe's time.
VELMORA_WINE_PREFIX=$prefix timeout 3600 unshare -n bash scripts/wine-in-namespace.sh \
  "$dir/tests/app/velmora_bench_window" --cli "$PWD/build-win/cli/velmora-cli.exe" \
  --wine-window "$PWD/build-win/tests/app/velmora_bench_window_win32.exe" --build "Release in build-win/ (mingw-w64)" \
  --doc docs/benchmarks.md "$@"
