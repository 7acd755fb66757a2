#!/usr/bin/env bash
# Times the window listing many entries against `velmora-cli list` on the same scripted
# router, both in one run, and writes the figures into docs/benchmarks.md. Needs root:
# the bench program makes a network namespace of its own.
# Usage: bash bench/window.sh [--entries N] [--runs N] [--warmups N]
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-}" in
  -h|--help) echo "usage: bash bench/window.sh [--entries N] [--runs N] [--warmups N]"; exit 0 ;;
esac
if [ "$(id -u)" -ne 0 ]; then
  echo "bench/window.sh: needs root for a network namespace of its own" >&2
  exit 1
fi

bash scripts/install-deps.sh

# bench/run.sh's directory and build type; the bench program comes with the tests,
# whose scripted router it runs.
dir=build-bench
build_type=RelWithDebInfo
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" -DVELMORA_WITH_QT=ON -DVELMORA_BUILD_TESTS=ON >/dev/null
cmake --build "$dir" --target velmora-cli velmora_bench_window

# Exits 3 when the window takes more than its goal's multiple of velmora-cli's time.
exec "$dir/tests/app/velmora_bench_window" --cli "$PWD/$dir/cli/velmora-cli" --build "$build_type in $dir/" \
  --doc docs/benchmarks.md "$@"
