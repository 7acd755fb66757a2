#!/usr/bin/env bash
# Benchmarks velmora-cli against upnpc, natpmpc and a raw-request floor on a sandbox router
# of its own, and writes the tables into docs/benchmarks.md. Needs root (namespaces).
# Usage: bash bench/run.sh [--runs N] [--warmups N] [--rss-runs N]
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-}" in
  -h|--help) echo "usage: bash bench/run.sh [--runs N] [--warmups N] [--rss-runs N]"; exit 0 ;;
esac
if [ "$(id -u)" -ne 0 ]; then
  echo "bench/run.sh: needs root for the sandbox's network namespaces" >&2
  exit 1
fi

bash scripts/install-deps.sh

# A directory of its own, so that the bench's build options never change another build's.
dir=build-bench
build_note=""
if ! bash scripts/build.sh "$dir" -DVELMORA_WITH_QT=ON -DVELMORA_BUILD_TESTS=OFF; then
  # The terminal front end alone is enough for every timed case.
  cmake --build "$dir" --target velmora-cli
  build_note="The window did not build, so its row is missing."
fi
g++ -std=c++20 -O2 -Wall -Wextra -Wpedantic -Wshadow -Wconversion -o "$dir/bench-floor" bench/floor.cpp

export VELMORA_SANDBOX_NAME="${VELMORA_SANDBOX_NAME:-velmora-bench}"
# The classic description, as the table has always been measured on: the floor's raw
# requests name WANIPConnection:1.
export VELMORA_SANDBOX_IGD="${VELMORA_SANDBOX_IGD:-1}"
router=tests/sandbox/router.sh
# velmora-cli's state folders, apart from the user's: what each row remembers of the network.
state="$(mktemp -d)"
trap 'bash "$router" down; rm -rf "$state"' EXIT
bash "$router" up
eval "$(bash "$router" env)"

# The harness itself runs in the client namespace, so every tool starts the same way
# and none pays for entering the namespace.
bench() {
  ip netns exec "$VELMORA_NS_CLIENT" python3 bench/bench.py \
    --cli "$PWD/$dir/cli/velmora-cli" --app "$PWD/$dir/app/velmora" --floor "$PWD/$dir/bench-floor" \
    --url "$VELMORA_ROOT_DESC_URL" \
    --control-url "http://${VELMORA_ROUTER_LAN_ADDR}:${VELMORA_HTTP_PORT}/ctl/IPConn" \
    --client "$VELMORA_CLIENT_ADDR" --gateway "$VELMORA_ROUTER_LAN_ADDR" --state "$state" \
    --doc docs/benchmarks.md --build-note "$build_note" "$@"
}
bench "$@"

# The same router with its IGD v2 description, for the whole-table listing's rows.
bash "$router" down
VELMORA_SANDBOX_IGD=2 bash "$router" up
eval "$(bash "$router" env)"
bench --table-only "$@"

# The same router with UPnP off and PCP and NAT-PMP on, for the gateway's rows.
bash "$router" down
VELMORA_SANDBOX_UPNP=no VELMORA_SANDBOX_NATPMP=yes bash "$router" up
eval "$(bash "$router" env)"
bench --gateway-only "$@"
