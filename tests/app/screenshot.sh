#!/usr/bin/env bash
# Writes docs/screenshot.png: the main dialog after a "Map My Port" run against a
# scripted gateway in a private network namespace (needs root), drawn offscreen.
# Usage: tests/app/screenshot.sh [BUILD_DIR]   (a build configured with -DVELMORA_WITH_QT=ON)
set -euo pipefail
cd "$(dirname "$0")/../.."
build_dir=${1:-build}
cmake --build "$build_dir" --target velmora_screenshot
mkdir -p docs
QT_QPA_PLATFORM=offscreen "$build_dir/tests/app/velmora_screenshot" docs/screenshot.png
echo "wrote docs/screenshot.png"
