#!/bin/bash
# velmora-cli against a real router daemon (miniupnpd) in the sandbox: each mapping
# must show in the router's own ruleset and listing, and go away again.
# Usage: cli_router_test.sh PATH/TO/velmora-cli [1|2]
# The second argument is the IGD version of the daemon's description: 2, the package
# default, offers WANIPConnection:2 only; 1 forces the classic WANIPConnection:1.
set -uo pipefail

# shellcheck source=common.sh
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/common.sh"
require_root

CLI="$(realpath "$1")"
IGD_VERSION="${2:-2}"
ROUTER="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/router.sh"
readonly CLI ROUTER IGD_VERSION
# A name of its own, so a sanitizer run or a left-over sandbox cannot collide with it.
export VELMORA_SANDBOX_NAME="vtest$$"
use_private_state
export VELMORA_SANDBOX_IGD="$IGD_VERSION"
readonly CLIENT=10.77.0.2
readonly WAN_ADDRESS=11.77.0.1


# nft writes its listing line by line: read it whole first, or grep -q may stop early,
# leave nft to die of SIGPIPE, and pipefail turns a match into a failure.
forwarded() {
    local rules
    rules="$("$ROUTER" ruleset)" && grep -q "@nh,72,8 $(protocol_number "$1") th dport $2 dnat ip to ${CLIENT}:$2\$" <<<"$rules"
}
not_forwarded() {
    local rules
    rules="$("$ROUTER" ruleset)" && ! grep -q "@nh,72,8 $(protocol_number "$1") th dport $2 dnat" <<<"$rules"
}

router_up_or_exit

velmora map --description "game server" 8080
check "map TCP succeeds" exited 0
if [ "$IGD_VERSION" = 2 ]; then
    check "map TCP names the IGD v2 service" printed "Device Service: urn:schemas-upnp-org:service:WANIPConnection:2"
else
    check "map TCP needs no service line" bash -c '! grep -q "^Device Service:" <<<"$0"' "$output"
fi
check "map TCP reports completion" printed "Device Port Mapping Complete!"
check "map TCP reports the look-up" printed "Client IP: ${CLIENT}"
check "map TCP is in the router's ruleset" forwarded tcp 8080
check "map TCP tells the router's WAN address" printed "External Address: ${WAN_ADDRESS}"
check "map TCP sees no double NAT" bash -c '! grep -q "^Warning:" <<<"$0"' "$output"

# Secure mode: the daemon maps a port only to the host that asks, and says so with 718.
velmora map --address 10.77.0.3 8090
check "map to another host fails" exited 1
check "map to another host says it failed" printed "Device Port Mapping Failed!"
check "map to another host gives the router's reason" \
    grep -qE '^Router Error 718 \(.*\): The port is taken by another mapping, or the router maps ports only to' <<<"$output"
check "map to another host is not forwarded" not_forwarded tcp 8090

velmora list
check "list succeeds" exited 0
check "list shows the entry's client" printed "Client IP: ${CLIENT}"
check "list shows the entry's port" printed "Port: 8080"
check "list shows the entry's protocol" printed "Protocol: TCP"
check "list shows the entry's description" printed "Description: game server"
check "list shows the entry enabled" printed "Enabled: 1"
check "list ends" printed "End of List"

velmora map --description again 8080
check "map of a mapped port succeeds" exited 0
check "map of a mapped port deletes the old mapping first" printed "Deleted the old port mapping."
check "map of a mapped port keeps it forwarded" forwarded tcp 8080

# Sent unescaped, a '&' would break the request's XML and the router would keep no description.
velmora map --description "Tom & Jerry" 8080
velmora list
check "a description with '&' reaches the router" grep -qE '^Description: Tom &(amp;)? Jerry$' <<<"$output"

velmora unmap 8080
check "unmap succeeds" exited 0
check "unmap reports the deletion" printed "Deleted the old port mapping."
check "unmap removes the rule" not_forwarded tcp 8080
check "unmap says what it removed" printed "Removed 8080/TCP → ${CLIENT}:8080."

velmora map --udp 27015
check "map UDP succeeds" exited 0
check "map UDP is in the router's ruleset" forwarded udp 27015
check "map UDP leaves TCP alone" not_forwarded tcp 27015

velmora unmap --udp 27015
check "unmap UDP removes the rule" not_forwarded udp 27015

# This router answers the delete of a mapping it does not hold with an empty success; the
# look-up before it knew better.
velmora unmap 8081
check "unmap of an unmapped port succeeds" exited 0
check "unmap of an unmapped port says nothing was there" printed "No Existing Port Mappings Found."
check "unmap of an unmapped port claims no deletion" not_printed "Deleted the old port mapping."

velmora list
check "list of an empty router ends at once" printed "End of List"
check "list of an empty router shows no entry" bash -c '! grep -q "Device Response For" <<<"$0"' "$output"

# A lease asked for: the router keeps the mapping no longer, and the log says so in words.
velmora map --lease 60 8082
check "map with a lease succeeds" exited 0
lease="$(sed -n 's/^Lease Duration: //p' <<<"$output" | head -n 1)"
check "the router grants at most the lease asked for" test "${lease:-0}" -gt 0 -a "${lease:-0}" -le 60
check "the lease is said in words" grep -qE '^The router keeps this forwarding for (1 minute|less than a minute)\.$' <<<"$output"
check "velmora-cli says how to keep it" printed "Run velmora-cli map --keep to renew it."
velmora unmap 8082

# --keep renews at half the lease (never sooner than every 4 s) until SIGTERM removes the mapping.
keep_renews "" 8083 -- forwarded tcp 8083
check "--keep removes the mapping on SIGTERM" printed "Deleted the old port mapping."
check "--keep leaves no rule behind" not_forwarded tcp 8083

# Only our own daemon: a namespace does not hide the other sandboxes' processes.
kill "$(cat "$VELMORA_RUN_DIR/miniupnpd.pid")"
velmora list --timeout 1
check "no router: list fails" exited 1
check "no router: says so" printed "No router answered within 1 seconds."

if [ "$IGD_VERSION" = 2 ]; then
    # The default timeout outlasts the hint, which comes once, four seconds in.
    velmora list
    check "no router: the default timeout fails" exited 1
    check "no router: the hint is printed" printed \
        "No Router Has Answered Yet: check that UPnP is turned on in the router and that this PC is on its network."
    check "no router: then the timeout" printed "No router answered within 5 seconds."
fi

echo "IGD v${IGD_VERSION} description: ${passed} passed, ${failed} failed"
[ "$failed" -eq 0 ]
