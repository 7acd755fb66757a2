#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer, UndefinedBehaviorSanitizer) into
# build-fuzz/ and runs each for SECONDS (default 60) from its seed corpus, with the
# dictionary, in a network namespace of its own. Any finding stops with a failure; the
# input that caused it lands in build-fuzz/findings/TARGET/.
# With --fork N each target runs in libFuzzer's fork mode with N workers, and the targets run
# side by side: that is the long campaign (docs/reliability.md), where one target's hour should
# not wait for another's.
# Usage: scripts/fuzz.sh [--fork N] [SECONDS] [TARGET...]   TARGET: text, command, discovery, gateway
set -euo pipefail
cd "$(dirname "$0")/.."
forks=0
if [ "${1:-}" = --fork ]; then
  forks=${2:?--fork takes a worker count}
  shift 2
fi
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(text command discovery gateway)

bash scripts/apt-install-missing.sh clang-14 libclang-rt-14-dev ninja-build cmake libxml2-dev

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
  -DVELMORA_WITH_QT=OFF -DVELMORA_BUILD_TESTS=OFF -DVELMORA_FUZZ=ON >/dev/null
cmake --build build-fuzz --target "${targets[@]/%/_fuzz}"

# The targets never reach the kernel's network, but nothing they run may leave the machine.
unshare -n true || { echo "fuzz.sh needs root for a network namespace of its own" >&2; exit 1; }

run_target() {
  local target=$1
  local corpus=build-fuzz/corpus/$target findings=build-fuzz/findings/$target
  local mode=()
  [ "$forks" -eq 0 ] || mode=(-fork="$forks")
  mkdir -p "$corpus" "$findings" build-fuzz/logs
  unshare -n "build-fuzz/tests/fuzz/${target}_fuzz" "${mode[@]}" -max_total_time="$seconds" -max_len=16384 \
    -timeout=60 -dict=tests/fuzz/velmora.dict -artifact_prefix="$findings/" -print_final_stats=1 \
    "$corpus" "tests/fuzz/corpus/$target" >"build-fuzz/logs/$target.log" 2>&1
}

report() {
  local target=$1 status=$2
  if [ "$forks" -eq 0 ]; then echo "== $target: $seconds s"; else echo "== $target: $seconds s, $forks workers"; fi
  grep -E "^#[0-9]+[[:space:]]+(INITED|DONE)|^stat::|ERROR|invariant|SUMMARY" "build-fuzz/logs/$target.log" || true
  if [ "$status" -ne 0 ]; then
    echo "== $target: finding (exit $status), see build-fuzz/logs/$target.log and build-fuzz/findings/$target/" >&2
    return 1
  fi
}

if [ "$forks" -eq 0 ]; then
  for target in "${targets[@]}"; do
    set +e; run_target "$target"; status=$?; set -e
    report "$target" "$status" || exit 1
  done
else
  declare -A pids
  for target in "${targets[@]}"; do
    run_target "$target" &
    pids[$target]=$!
  done
  failed=0
  for target in "${targets[@]}"; do
    set +e; wait "${pids[$target]}"; status=$?; set -e
    report "$target" "$status" || failed=1
  done
  exit "$failed"
fi
