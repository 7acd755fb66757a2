#!/bin/bash
# velmora-cli on a LAN with two router daemons, against real miniupnpd in the sandbox: the
# home router at the default gateway, and a second device on the same LAN that answers
# the search too (a mesh node, an old router as an access point). The forwarding is made
# at the gateway whichever answers first; with the gateway silent, at the other device.
# Usage: gateway_choice_test.sh PATH/TO/velmora-cli
set -uo pipefail

# shellcheck source=common.sh
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/common.sh"
require_root

CLI="$(realpath "$1")"
ROUTER="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/router.sh"
readonly CLI ROUTER
export VELMORA_SANDBOX_NAME="vchoice$$"
use_private_state
export VELMORA_SANDBOX_LAN_DEVICE=1
readonly CLIENT=10.77.0.2
readonly GATEWAY_URL="http://10.77.0.1:5000/rootDesc.xml"
readonly DEVICE_URL="http://10.77.0.3:5000/rootDesc.xml"

# forwarded RULESET-COMMAND PORT: a DNAT rule for TCP PORT to the client. Read whole
# first: grep -q stopping early would leave nft to die of SIGPIPE under pipefail.
forwarded() {
    local rules
    rules="$("$ROUTER" "$1")" && grep -q "@nh,72,8 0x6 th dport $2 dnat ip to ${CLIENT}:$2\$" <<<"$rules"
}
not_forwarded() {
    local rules
    rules="$("$ROUTER" "$1")" && ! grep -q "@nh,72,8 0x6 th dport $2 dnat" <<<"$rules"
}

router_up_or_exit
trap 'exit 1' INT TERM HUP

# Both daemons answer about 50 ms after the search, in either order: each map finds the
# gateway whichever came first (the other device first in one run of two, so in six runs
# all but surely at least once). Nothing is remembered between the runs: each searches.
for port in 8090 8091 8092 8093 8094 8095; do
    rm -rf "${XDG_STATE_HOME:?}"/*
    velmora map --timeout 10 "$port"
    check "both answer, ${port}: map succeeds" exited 0
    check "both answer, ${port}: map names the gateway" printed "$GATEWAY_URL"
    check "both answer, ${port}: the gateway forwards" forwarded ruleset "$port"
    check "both answer, ${port}: the other device does not" not_forwarded ruleset-other "$port"
done

# The gateway drops the first SYN of each client, so that the other device's answer has
# come by the model line: it is named, with why the gateway leads.
"$ROUTER" exec-router nft -f - <<'NFT'
table ip slow_first_connection {
    set seen {
        type ipv4_addr
        flags dynamic, timeout
        timeout 1m
    }
    chain input {
        type filter hook input priority 0; policy accept;
        tcp dport 5000 tcp flags syn ip saddr @seen accept
        tcp dport 5000 tcp flags syn add @seen { ip saddr } drop
    }
}
NFT
rm -rf "${XDG_STATE_HOME:?}"/*
velmora map --timeout 10 8096
check "the other device named: map succeeds" exited 0
check "the other device named: it is named" printed "Other Routers Also Answered: ${DEVICE_URL}"
check "the other device named: the line says why the gateway leads" \
    printed "This Router Leads: It Is This PC's Default Gateway."
check "the other device named: the gateway forwards" forwarded ruleset 8096
"$ROUTER" exec-router nft delete table ip slow_first_connection

# The gateway hears no search: the other device leads once the wait for the gateway is over.
"$ROUTER" exec-router nft -f - <<'NFT'
table ip deaf {
    chain input {
        type filter hook input priority 0; policy accept;
        udp dport 1900 drop
    }
}
NFT
rm -rf "${XDG_STATE_HOME:?}"/*
velmora map --timeout 10 8097
check "gateway silent: map succeeds" exited 0
check "gateway silent: map names the other device" printed "$DEVICE_URL"
check "gateway silent: the other device forwards" forwarded ruleset-other 8097
check "gateway silent: the gateway does not" not_forwarded ruleset 8097
check "gateway silent: no other router is named" not_printed "Other Routers Also Answered"

echo "gateway choice: ${passed} passed, ${failed} failed"
[ "$failed" -eq 0 ]
