#!/usr/bin/env bash
# For a newcomer with no router at hand: starts a real router daemon in a private
# network sandbox, lets Velmora talk to it, and tears everything down afterwards.
# With a display, the window opens inside the sandbox; without one, velmora-cli
# maps, lists and unmaps a port. Needs root for the network namespaces.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build

router=tests/sandbox/router.sh
trap 'bash "$router" down >/dev/null 2>&1 || true' EXIT
bash "$router" up >/dev/null
eval "$(bash "$router" env)"
in_client() { ip netns exec "$VELMORA_NS_CLIENT" "$@"; }

echo "Sandbox router up: $VELMORA_ROUTER_LAN_ADDR (its description, IGD v$VELMORA_IGD_VERSION as the daemon"
echo "ships it: $VELMORA_ROOT_DESC_URL); this PC is $VELMORA_CLIENT_ADDR in the sandbox."
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x build/app/velmora ]; then
    echo "Opening the window inside the sandbox; close it to tear the sandbox down."
    in_client build/app/velmora || true
else
    for command in "map 8080" "list" "unmap 8080"; do
        echo
        echo "\$ velmora-cli $command"
        # shellcheck disable=SC2086 # the command is meant to split into words
        in_client build/cli/velmora-cli $command || true
    done
    echo
    echo "The router's forwarding rules now (empty after the unmap):"
    bash "$router" ruleset | grep dnat || echo "(none)"
fi
