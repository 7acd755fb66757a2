#!/usr/bin/env bash
# Builds the program and opens its window.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]; then
    echo "run.sh: no display to open the window on. Run it from a desktop session, or try" >&2
    echo "        bash scripts/demo.sh, which falls back to velmora-cli without one." >&2
    exit 1
fi
exec ./build/app/velmora "$@"
