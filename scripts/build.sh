#!/usr/bin/env bash
# Configures and builds into DIR (default build/); extra arguments go to CMake.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_WITH_QT=ON "$@" >/dev/null
cmake --build "$dir"
