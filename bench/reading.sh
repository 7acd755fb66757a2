#!/usr/bin/env bash
# Measures the processor time velmora-cli takes to read long replies that arrive in
# 1460-byte segments, and writes the figures into docs/benchmarks.md. Needs root: the
# bench program makes a network namespace of its own. The goals are reported, not
# enforced: it exits 0 unless a measurement failed.
# Usage: bash bench/reading.sh [--runs N]
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-}" in
  -h|--help) echo "usage: bash bench/reading.sh [--runs N]"; exit 0 ;;
esac
if [ "$(id -u)" -ne 0 ]; then
  echo "bench/reading.sh: needs root for a network namespace of its own" >&2
  exit 1
fi

bash scripts/install-deps.sh

# The other benches' directory and build type; the bench program comes with the tests,
# whose reply texts and private network it uses.
dir=build-bench
build_type=RelWithDebInfo
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" -DVELMORA_BUILD_TESTS=ON >/dev/null
cmake --build "$dir" --target velmora-cli velmora_bench_reading

commit=$(git rev-parse --short HEAD)
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  commit="$commit with changes not committed"
fi
exec "$dir/tests/velmora_bench_reading" --cli "$PWD/$dir/cli/velmora-cli" --commit "$commit" \
  --build "$build_type in $dir/" --doc docs/benchmarks.md "$@"
