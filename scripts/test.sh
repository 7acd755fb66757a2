#!/usr/bin/env bash
# Builds everything and runs every test: once as built, once under AddressSanitizer
# and UndefinedBehaviorSanitizer, then each fuzz target for a minute, the Windows build
# under Wine and the Debian package. Needs root for the tests' private network namespaces.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build
bash scripts/build.sh build-sanitize -DVELMORA_SANITIZE=ON
export QT_QPA_PLATFORM=offscreen
echo "== tests"
ctest --test-dir build --output-on-failure
echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir build-sanitize --output-on-failure
echo "== fuzzing, 60 s a target"
bash scripts/fuzz.sh 60
echo "== Windows build and tests under Wine"
bash scripts/test-windows.sh
echo "== the Debian package"
bash scripts/package-check.sh
