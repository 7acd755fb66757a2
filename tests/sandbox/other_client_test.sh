#!/bin/bash
# Another PC's forwarding survives velmora-cli: against a real router daemon without secure
# mode, where any client may add or delete any mapping, upnpc maps ports to another host
# and to this one for another program, and map, map --any-port and unmap leave the other
# host's forwarding alone; unmap --force alone removes it.
# Usage: other_client_test.sh PATH/TO/velmora-cli [1|2]
set -uo pipefail

# shellcheck source=common.sh
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/common.sh"
require_root

CLI="$(realpath "$1")"
IGD_VERSION="${2:-2}"
ROUTER="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/router.sh"
readonly CLI ROUTER IGD_VERSION
export VELMORA_SANDBOX_NAME="vother$$"
use_private_state
export VELMORA_SANDBOX_IGD="$IGD_VERSION"
export VELMORA_SANDBOX_SECURE=no
readonly CLIENT=10.77.0.2
readonly OTHER=10.77.0.3

rules() { "$ROUTER" ruleset; }
# forwarded_to PROTOCOL PORT HOST: the router's rule sends the public port to HOST.
forwarded_to() {
    local ruleset
    ruleset="$(rules)" && grep -q "@nh,72,8 $(protocol_number "$1") th dport $2 dnat ip to $3:$2\$" <<<"$ruleset"
}
# forwarded_from PROTOCOL PUBLIC HOST:PORT: a public port other than the local one.
forwarded_from() {
    local ruleset
    ruleset="$(rules)" && grep -q "@nh,72,8 $(protocol_number "$1") th dport $2 dnat ip to $3\$" <<<"$ruleset"
}
not_forwarded() {
    local ruleset
    ruleset="$(rules)" && ! grep -q "@nh,72,8 $(protocol_number "$1") th dport $2 dnat" <<<"$ruleset"
}
# upnpc_add HOST PORT DESCRIPTION: the other client's map, as upnpc makes it.
upnpc_add() {
    "$ROUTER" exec-client upnpc -e "$3" -a "$1" "$2" "$2" TCP >/dev/null 2>&1
}

router_up_or_exit

upnpc_add "$OTHER" 25565 "other server"
check "the other host's forwarding is made" forwarded_to tcp 25565 "$OTHER"

velmora map 25565
check "map of the other host's port fails" exited 1
check "map names the host holding it" printed "Port 25565 Is Forwarded to ${OTHER} Already."
check "map says how to get another port" printed "Use --any-port to Let the Router Choose Another Public Port."
check "map deletes nothing" not_printed "Deleteing Any Exising Mapped Port"
check "map leaves the other host's forwarding" forwarded_to tcp 25565 "$OTHER"

velmora map --any-port 25565
check "map --any-port succeeds" exited 0
check "map --any-port names the host holding the port" printed "Port 25565 Is Forwarded to ${OTHER} Already."
check "map --any-port says the port it got" grep -qE '^Got Public Port [0-9]+\.$' <<<"$output"
public="$(sed -n 's/^Got Public Port \([0-9]*\)\.$/\1/p' <<<"$output" | head -n 1)"
check "map --any-port forwards another public port here" forwarded_from tcp "${public:-0}" "${CLIENT}:25565"
check "map --any-port leaves the other host's forwarding" forwarded_to tcp 25565 "$OTHER"
velmora unmap "${public:-0}"

velmora unmap 25565
check "unmap of the other host's port fails" exited 1
check "unmap names the host holding it" printed "Port 25565 Is Forwarded to ${OTHER} Already."
check "unmap says how to remove it all the same" printed "Use --force to Remove That PC's Forwarding All the Same."
check "unmap deletes nothing" not_printed "Deleteing Any Exising Mapped Port"
check "unmap leaves the other host's forwarding" forwarded_to tcp 25565 "$OTHER"

velmora unmap --force 25565
check "unmap --force succeeds" exited 0
check "unmap --force says whose it was" printed "Port 25565 Is Forwarded to ${OTHER}; Removing It as Asked."
check "unmap --force removes it" not_forwarded tcp 25565

# Another program on this PC: replaced or removed, but not without saying whose it was.
upnpc_add "$CLIENT" 6881 "torrent client"
check "this host's other forwarding is made" forwarded_to tcp 6881 "$CLIENT"
velmora unmap 6881
check "unmap of another program's forwarding succeeds" exited 0
check "unmap says whose it was" printed "Port 6881 Is Forwarded to This PC for \"torrent client\"; Removing It."
check "unmap removes it" not_forwarded tcp 6881

upnpc_add "$CLIENT" 6882 "torrent client"
velmora map 6882
check "map over another program's forwarding succeeds" exited 0
check "map says whose it was" printed "Port 6882 Is Forwarded to This PC for \"torrent client\"; Replacing It."
check "map's forwarding is in place" forwarded_to tcp 6882 "$CLIENT"
velmora unmap 6882

# Nothing there: the design's line, whatever the router answers the delete.
velmora unmap 12345
check "unmap of a port nobody mapped succeeds" exited 0
check "unmap of a port nobody mapped says so" printed "No Existing Port Mappings Found."
check "unmap of a port nobody mapped claims no deletion" not_printed "Deleted the old port mapping."

echo "IGD v${IGD_VERSION}, secure mode off: ${passed} passed, ${failed} failed"
[ "$failed" -eq 0 ]
