#!/bin/bash
# The whole table against the real daemon's IGD v2 description: a short table is listed
# with GetListOfPortMappings (the daemon's log names each request, so it runs in its
# debug mode), TCP and UDP alike, and its JSON holds to its schema and names every
# forwarding; a table longer than a range of this daemon may hold is walked by index, and
# the daemon, which that range would overrun, stays up.
# Usage: whole_table_test.sh PATH/TO/velmora-cli
set -uo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=common.sh
source "$HERE/common.sh"
require_root

readonly CLI="$(realpath "$1")" ROUTER="$HERE/router.sh" CLIENT=10.77.0.2
export VELMORA_SANDBOX_NAME="vtable$$" VELMORA_SANDBOX_IGD=2 VELMORA_SANDBOX_DEBUG=1
use_private_state

router_up_or_exit
eval "$("$ROUTER" env)"

# add PROTOCOL FIRST LAST: forwardings of the client's own, made by another program.
add() {
    local port
    for port in $(seq "$2" "$3"); do
        ip netns exec "$VELMORA_NS_CLIENT" upnpc -u "$VELMORA_ROOT_DESC_URL" -e "table $port" \
            -a "$CLIENT" "$port" "$port" "$1" >/dev/null || return 1
    done
}
# requests ACTION: how many the daemon's log says it was asked so far.
requests() { "$ROUTER" log | grep -c "SOAPAction: urn:schemas-upnp-org:service:WANIPConnection:2#$1\$"; }
listed() { test "$(grep -c '^Device Response For Mapping At Index\[' <<<"$output")" -eq "$1"; }
daemon_up() { "$ROUTER" status >/dev/null 2>&1; }

check "three forwardings made" add TCP 9100 9101
check "and one over UDP" add UDP 9100 9100

lists_before="$(requests GetListOfPortMappings)"
walks_before="$(requests GetGenericPortMappingEntry)"
velmora list
check "a short table is listed" exited 0
check "every forwarding is told" listed 3
check "each as the walk tells it" printed "Description: table 9101"
check "UDP's too" printed "Protocol: UDP"
check "the list ends" printed "End of List"
check "no request line between the entries" not_printed "Sending Request for Next Port Map Entry..."
# This daemon's version overruns on a long range: one index first, then each protocol's
# page, which holds its whole range.
check "the table is asked for" test "$(($(requests GetListOfPortMappings) - lists_before))" -eq 2
check "after one look at index 128" test "$(($(requests GetGenericPortMappingEntry) - walks_before))" -eq 1

velmora_json list --json
check "its JSON names every forwarding" json_says 'len([e for e in d["entries"] if e["via"] == "upnp"]) == 3'

# More than 128 over TCP: the range that would hold them all is never asked for. Out of
# its debug mode, which takes seconds for each of these adds, the daemon says nothing of
# the requests; that it is still up says the range was not asked for.
VELMORA_SANDBOX_DEBUG=0 "$ROUTER" up >/dev/null
check "140 forwardings made" add TCP 20000 20139
velmora list --timeout 120
check "a long table is listed" exited 0
check "every forwarding of the long table is told" listed 140
check "the long table is walked" printed "Sending Request for Next Port Map Entry..."
check "the daemon is still up" daemon_up

echo "whole table: ${passed} passed, ${failed} failed"
[ "$failed" -eq 0 ]
