#!/bin/bash
# velmora-cli and the window on a PC with two networks, against real router daemons in
# the sandbox: the default route and the multicast group go through one with no router
# on it (a VPN, say), listed first; the router is on the other. Then a router that
# answers only a search sent to it, two routers on two networks, and a router URL given
# where no multicast gets through.
# Usage: reach_test.sh PATH/TO/velmora-cli [PATH/TO/velmora_window_command]
# Without the second argument (a build without Qt) the window's scenario is left out.
set -uo pipefail

# shellcheck source=common.sh
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/common.sh"
require_root

CLI="$(realpath "$1")"
WINDOW="${2:+$(realpath "$2")}"
ROUTER="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/router.sh"
readonly CLI WINDOW ROUTER
# A name of its own, so a sanitizer run or a left-over sandbox cannot collide with it.
export VELMORA_SANDBOX_NAME="vreach$$"
# What velmora-cli remembers (routers met before, mappings made) goes to a folder of this
# run's own, so that no earlier run or the runner's own state changes what it does.
XDG_STATE_HOME="$(mktemp -d)"
export XDG_STATE_HOME
export VELMORA_SANDBOX_TWO_NETS=1
readonly LAN_CLIENT=10.77.0.2
readonly LAN_ROUTER=10.77.0.1
readonly LAN_ROUTER_URL="http://${LAN_ROUTER}:5000/rootDesc.xml"
readonly VPN_CLIENT=10.88.0.2
readonly OTHER_ROUTER_URL="http://10.88.0.1:5000/rootDesc.xml"

# `ip -o -4 addr` lists "N: NAME inet ADDRESS/PREFIX ..." in the system's order.
first_address_is() { [ "$(awk '/ inet /{print $4; exit}' <<<"$output")" = "$1/24" ]; }
# The first two lines, as one text.
began_with() { [ "$(head -n 2 <<<"$output")" = "$1" ]; }

# forwarded RULESET-COMMAND PORT CLIENT: the daemon's DNAT rule for TCP PORT to CLIENT.
# nft writes its listing line by line: read it whole first, or grep -q may stop early,
# leave nft to die of SIGPIPE, and pipefail turns a match into a failure.
forwarded() {
    local rules
    rules="$("$ROUTER" "$1")" && grep -q "@nh,72,8 0x6 th dport $2 dnat ip to $3:$2\$" <<<"$rules"
}
not_forwarded() {
    local rules
    rules="$("$ROUTER" "$1")" && ! grep -q "@nh,72,8 0x6 th dport $2 dnat" <<<"$rules"
}

# With two routers: the port's rule is in one ruleset only, to the PC's address on its network.
forwarded_by_one_router() {
    { forwarded ruleset "$1" "$LAN_CLIENT" && not_forwarded ruleset-other "$1"; } ||
        { forwarded ruleset-other "$1" "$VPN_CLIENT" && not_forwarded ruleset "$1"; }
}

# sandbox_up [OTHER_ROUTER]: a fresh sandbox, with a second router daemon when 1.
sandbox_up() {
    if ! VELMORA_SANDBOX_OTHER_ROUTER="${1:-0}" "$ROUTER" up >/dev/null; then
        echo "FAILED: the sandbox routers did not start"
        "$ROUTER" log
        echo "${passed} passed, $((failed + 1)) failed"
        exit 1
    fi
}

trap '"$ROUTER" down >/dev/null 2>&1; rm -rf "$XDG_STATE_HOME"' EXIT
# A signal would otherwise end the script without its EXIT trap.
trap 'exit 1' INT TERM HUP
sandbox_up

# Else the scenarios below would pass without the search on each network.
program="the client namespace"
output="$("$ROUTER" exec-client sh -c 'ip -o -4 addr show scope global; ip route get 239.255.255.250' 2>&1)"
status=$?
check "the VPN's address is listed first" first_address_is "$VPN_CLIENT"
check "the search's group is routed through the VPN" grep -q "^multicast 239.255.255.250 dev vpn0 " <<<"$output"

# Found through the search on the router's network alone; with no address given, the
# address used is this PC's own on that network, though the system lists the VPN's first.
for address in "" "$LAN_CLIENT"; do
    given="${address:+ with --address}"
    args=(${address:+--address "$address"} --timeout 10)
    velmora map "${args[@]}" 8080
    check "map${given} succeeds" exited 0
    check "map${given} names the router on the LAN" printed "$LAN_ROUTER_URL"
    check "map${given} reports completion" printed "Device Port Mapping Complete!"
    check "map${given} forwards to the LAN address" forwarded ruleset 8080 "$LAN_CLIENT"
    check "map${given} names no other router" not_printed "Other Routers Also Answered"
    check "map${given} finds the address on the router's network" not_printed "Is Not on the Router's Network"

    velmora list "${args[@]}"
    check "list${given} succeeds" exited 0
    check "list${given} shows the entry's client" printed "Client IP: ${LAN_CLIENT}"
    check "list${given} shows the entry's port" printed "Port: 8080"
    check "list${given} ends" printed "End of List"

    velmora unmap "${args[@]}" 8080
    check "unmap${given} succeeds" exited 0
    check "unmap${given} reports the deletion" printed "Deleted the old port mapping."
    check "unmap${given} removes the rule" not_forwarded ruleset 8080
done

# A line of the window's table that begins so.
table_row() { grep -q "^$(printf '%s' "$1" | sed 's/[][\.*^$]/\\&/g')" <<<"$output"; }
# The real main dialog on Qt's offscreen platform, its LAN address chosen in the box.
window() {
    program="the window"
    output="$("$ROUTER" exec-client env QT_QPA_PLATFORM=offscreen "$WINDOW" "$1" "$LAN_CLIENT" 8081 2>&1)"
    status=$?
}
if [ -n "$WINDOW" ]; then
    window map
    check "the window's map succeeds" exited 0
    check "the window's map forwards to the LAN address" forwarded ruleset 8081 "$LAN_CLIENT"
    window list
    check "the window's list succeeds" exited 0
    check "the window's list shows the entry's client" printed "Client IP: ${LAN_CLIENT}"
    check "the window's list shows the entry's port" printed "Port: 8081"
    check "the window's table shows the forwarding as this PC's" table_row \
        "Row: 8081 | TCP | ${LAN_CLIENT}:8081 (this PC) | Program Description Here | "
    # Made by another run of the window: it asks, as for another program's, and is told yes.
    window remove-row
    check "the window removes the forwarding by its row" exited 0
    check "the window asks before removing what another run made" printed \
        'Question: Port 8081 TCP is forwarded to this PC by another program ("Program Description Here"). Remove it?'
    check "the window's row removal removes the rule" not_forwarded ruleset 8081
    check "the window's table no longer holds the row" not_printed "Row: 8081 |"
    window map
    check "the window maps the port again" exited 0
    window unmap
    check "the window's unmap succeeds" exited 0
    check "the window's unmap removes the rule" not_forwarded ruleset 8081
fi

# No multicast leaves the PC at all: only a router URL given reaches the router.
"$ROUTER" exec-client nft -f - <<'NFT'
table ip no_multicast {
    chain output {
        type filter hook output priority 0; policy accept;
        ip daddr 224.0.0.0/4 drop
    }
}
NFT
velmora list --timeout 2
check "multicast dropped: the search fails" exited 1
check "multicast dropped: the search finds no router" not_printed "A Router Device Responded"
for command in "map 8082" "list" "unmap 8082"; do
    read -ra args <<<"$command"
    velmora "${args[@]}" --router "$LAN_ROUTER_URL"
    check "${args[0]} with --router succeeds" exited 0
    check "${args[0]} with --router says where it reads" \
        began_with "Reading the Router Description Given..."$'\n'"$LAN_ROUTER_URL"
    check "${args[0]} with --router does not search" not_printed "Starting UPNP Device Search..."
    case "${args[0]}" in
        map) check "map with --router forwards to the LAN address" forwarded ruleset 8082 "$LAN_CLIENT" ;;
        list) check "list with --router shows the entry" printed "Port: 8082" ;;
        unmap) check "unmap with --router removes the rule" not_forwarded ruleset 8082 ;;
    esac
done
"$ROUTER" exec-client nft delete table ip no_multicast

# A router that answers only a search sent to it: multicast searches never reach the
# daemon; the LAN's gateway is a default route too, behind the VPN's.
"$ROUTER" exec-router nft -f - <<'NFT'
table ip unicast_only {
    chain input {
        type filter hook input priority 0; policy accept;
        ip daddr 239.255.255.250 drop
    }
}
NFT
velmora list --timeout 3
check "unicast only, no gateway route: no router answers" printed "No router answered within 3 seconds."
"$ROUTER" exec-client ip route add default via "$LAN_ROUTER" dev eth0 metric 100
velmora map --timeout 10 8083
check "unicast only: map succeeds" exited 0
check "unicast only: map names the router" printed "$LAN_ROUTER_URL"
check "unicast only: map forwards to the LAN address" forwarded ruleset 8083 "$LAN_CLIENT"
velmora unmap --timeout 10 8083
check "unicast only: unmap removes the rule" not_forwarded ruleset 8083

# Two routers on two networks: the chosen address's router is used, the other named.
# Both answer within a tenth of a second; the other is named only if its answer came
# before the chosen router's description, so the chosen router drops the first SYN of
# each client, and the description waits for the retransmission a second later.
slow_first_connection='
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
}'
sandbox_up 1
for side in lan vpn; do
    if [ "$side" = lan ]; then
        address="$LAN_CLIENT" ruleset=ruleset url="$LAN_ROUTER_URL"
        other_ruleset=ruleset-other other_url="$OTHER_ROUTER_URL"
        "$ROUTER" exec-router nft -f - <<<"$slow_first_connection"
    else
        address="$VPN_CLIENT" ruleset=ruleset-other url="$OTHER_ROUTER_URL"
        other_ruleset=ruleset other_url="$LAN_ROUTER_URL"
        "$ROUTER" exec-router nft delete table ip slow_first_connection
        "$ROUTER" exec-other nft -f - <<<"$slow_first_connection"
    fi
    velmora map --address "$address" --timeout 10 8084
    check "two routers, ${address}: map succeeds" exited 0
    check "two routers, ${address}: map uses that network's router" printed "$url"
    check "two routers, ${address}: that router forwards" forwarded "$ruleset" 8084 "$address"
    check "two routers, ${address}: the other one does not" not_forwarded "$other_ruleset" 8084
    check "two routers, ${address}: the other one is named" printed "Other Routers Also Answered: ${other_url}"
    velmora unmap --address "$address" --timeout 10 8084
    check "two routers, ${address}: unmap removes the rule" not_forwarded "$ruleset" 8084
done

"$ROUTER" exec-other nft delete table ip slow_first_connection

# With no address, whichever answered first is used, with this PC's address on its network.
velmora map --timeout 10 8085
check "two routers, no address: map succeeds" exited 0
check "two routers, no address: one router forwards, to the PC's address on its network" \
    forwarded_by_one_router 8085

echo "two networks: ${passed} passed, ${failed} failed"
[ "$failed" -eq 0 ]
