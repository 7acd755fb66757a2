#!/bin/bash
# velmora-cli (and, given its program, the window) against the router daemon with IPv6 on
# both sides: a map for this PC's IPv6 address opens a pinhole in the daemon's IPv6
# firewall, whose rule must show in the ruleset and go again with the unmap of a later run.
# Usage: ipv6_test.sh PATH/TO/velmora-cli [PATH/TO/velmora_window_command]
set -uo pipefail

# shellcheck source=common.sh
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/common.sh"
require_root

CLI="$(realpath "$1")"
WINDOW="${2:+$(realpath "$2")}"
ROUTER="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/router.sh"
readonly CLI WINDOW ROUTER
export VELMORA_SANDBOX_NAME="vsix$$"
export VELMORA_SANDBOX_IPV6=1
readonly CLIENT6=2001:470:77::2
readonly OTHER_PC6=2001:470:77::9
# The pinholes' IDs are kept here between runs, apart from the user's own.
XDG_STATE_HOME="$(mktemp -d)"
export XDG_STATE_HOME

# The daemon's rule matches the destination address as 128 bits from the header's byte 24.
address_bits() { python3 -c 'import ipaddress, sys; print(hex(int(ipaddress.IPv6Address(sys.argv[1]))))' "$1"; }
# Read whole first: grep -q stopping early would leave nft to die of SIGPIPE.
pinholed() {
    local rules
    rules="$("$ROUTER" ruleset)" &&
        grep -q "th dport $3 @nh,192,128 $(address_bits "$2") @nh,48,8 $(protocol_number "$1") accept" <<<"$rules"
}
not_pinholed() { ! pinholed "$@"; }

trap '"$ROUTER" down >/dev/null 2>&1; rm -rf "$XDG_STATE_HOME"' EXIT

if ! "$ROUTER" up >/dev/null; then
    echo "FAILED: the sandbox router did not start"
    "$ROUTER" log
    exit 1
fi

velmora map --address "$CLIENT6" 8499
check "map opens a pinhole" exited 0
check "map says the router answered over IPv6" printed "http://[2001:470:77::1]:5000/rootDesc.xml"
check "map names the pinhole's ID" grep -qE '^Pinhole Opened \(ID [0-9]+\)\.$' <<<"$output"
check "a permanent map asks for the firewall's longest lease" printed "The router keeps this forwarding for 1 day."
check "the pinhole is in the router's ruleset" pinholed tcp "$CLIENT6" 8499

velmora map --udp --lease 600 --address "$CLIENT6" 27015
check "map UDP with a lease opens a pinhole" exited 0
check "its lease is said in words" printed "The router keeps this forwarding for 10 minutes."
check "velmora-cli says how to keep it" printed "Run velmora-cli map --keep to renew it."
check "the UDP pinhole is in the router's ruleset" pinholed udp "$CLIENT6" 27015

velmora list
check "list succeeds" exited 0
check "list names the pinholes this PC opened" printed "Pinholes This PC Opened:"
check "list names the TCP pinhole" grep -qE "^ID [0-9]+: \[${CLIENT6}\]:8499 TCP at http://\[2001:470:77::1\]:5000/" <<<"$output"

velmora_json list --json
check "list --json succeeds" exited 0
check "list --json holds the TCP pinhole this PC opened" \
    json_says "any(e['via'] == 'pinhole' and e['local_port'] == 8499 and e['protocol'] == 'tcp' and e['local_address'] == '${CLIENT6}' and e['enabled'] is True and e['lease_seconds'] > 0 for e in d['entries'])"

# An IPv4 unmap of the same port leaves the pinhole open, and says so with the command that closes it.
velmora unmap 8499
check "the IPv4 unmap names the pinhole it leaves open" \
    printed "An IPv6 Pinhole This PC Opened Stays Open on Port 8499 TCP; Close It With:"
check "the IPv4 unmap names the command that closes it" printed "velmora-cli unmap --address ${CLIENT6} 8499"
check "the pinhole is still in the router's ruleset" pinholed tcp "$CLIENT6" 8499

velmora check
check "check succeeds" exited 0
check "check reads the IPv6 firewall from this PC's public address" grep -qE \
    '^IPv6 from 2001:470:77::[23]: http://\[2001:470:77::1\]:5000/rootDesc.xml, IPv6 firewall on, pinholes allowed$' \
    <<<"$output"
check "check still closes with UPnP" printed "Ports can be forwarded here with UPnP (IGD v2)."

# Each command is a run of its own: the pinhole's ID comes from the state file.
velmora unmap --address "$CLIENT6" 8499
check "unmap in a later run succeeds" exited 0
check "unmap says the pinhole closed" printed "Pinhole Closed."
check "unmap removes the rule" not_pinholed tcp "$CLIENT6" 8499
check "unmap leaves the UDP pinhole alone" pinholed udp "$CLIENT6" 27015

velmora unmap --address "$CLIENT6" 8499
check "unmap of an unknown pinhole fails" exited 1
check "unmap of an unknown pinhole says why" \
    printed "No Pinhole Opened From This PC Is Known for Port 8499; It Closes by Itself When Its Lease Ends."

velmora unmap --udp --address "$CLIENT6" 27015
check "unmap UDP removes the rule" not_pinholed udp "$CLIENT6" 27015

# The daemon opens a pinhole only for the address that asks.
velmora map --address "$OTHER_PC6" 8500
check "a pinhole for another PC fails" exited 1
check "the refusal is said in words" grep -qE '^Router Error 606 \(.*\): ' <<<"$output"
check "no rule for another PC" not_pinholed tcp "$OTHER_PC6" 8500

# --keep renews at half the lease (never sooner than every 4 s) until SIGTERM closes it.
keep_renews "" 8501 --address "$CLIENT6" -- pinholed tcp "$CLIENT6" 8501
check "--keep closes the pinhole on SIGTERM" printed "Pinhole Closed."
check "--keep leaves no rule behind" not_pinholed tcp "$CLIENT6" 8501

# window_maps_and_unmaps LABEL MAP-COMMAND UNMAP-COMMAND PORT: the window's map of this
# PC's IPv6 address puts the rule in place, and its unmap takes it away.
window_maps_and_unmaps() {
    [ -n "$WINDOW" ] || return 0
    program="the window"
    output="$(QT_QPA_PLATFORM=offscreen "$ROUTER" exec-client "$WINDOW" "$2" "$CLIENT6" "$4" 2>&1)"
    status=$?
    check "the window's map${1} succeeds" exited 0
    check "the window's map${1} puts the rule in the ruleset" pinholed tcp "$CLIENT6" "$4"
    output="$(QT_QPA_PLATFORM=offscreen "$ROUTER" exec-client "$WINDOW" "$3" "$CLIENT6" "$4" 2>&1)"
    status=$?
    check "the window's unmap${1} succeeds" exited 0
    check "the window's unmap${1} removes the rule" not_pinholed tcp "$CLIENT6" "$4"
}

window_maps_and_unmaps "" map-pinhole unmap-pinhole 8502
# The pinhole's row in the window's table, removed as the user removes a row.
window_maps_and_unmaps " by its row" map-pinhole remove-pinhole-row 8503
listed_pinhole() { grep -qF -- "Listed: $1 | TCP | [$CLIENT6]:$1 (this PC) | IPv6 pinhole | " <<<"$output"; }
[ -z "$WINDOW" ] || check "the window's table has the pinhole's row, this PC's" listed_pinhole 8503

# A gateway with UPnP off that speaks PCP: the IPv6 default gateway maps the address.
"$ROUTER" down >/dev/null 2>&1
export VELMORA_SANDBOX_UPNP=no VELMORA_SANDBOX_NATPMP=yes VELMORA_SANDBOX_MIN_LIFETIME=2
if ! "$ROUTER" up >/dev/null; then
    echo "FAILED: the sandbox router did not start with PCP alone"
    "$ROUTER" log
    exit 1
fi

velmora map --lease 600 --address "$CLIENT6" 8510
check "map over PCP opens the IPv6 firewall" exited 0
check "map says the gateway answered over PCP" printed $'The Gateway Responded with PCP...'
check "the gateway is the IPv6 default gateway" printed "2001:470:77::1"
check "the PCP mapping is in the router's ruleset" pinholed tcp "$CLIENT6" 8510

velmora_json list --json
check "list --json holds the PCP mapping this PC made" \
    json_says "any(e['via'] == 'pcp' and e['local_port'] == 8510 and e['local_address'] == '${CLIENT6}' and e['router'] == '2001:470:77::1' for e in d['entries'])"

velmora unmap 8510
check "the IPv4 unmap names the IPv6 PCP mapping it leaves open" \
    printed "An IPv6 PCP Mapping This PC Made Stays Open on Port 8510 TCP; Close It With:"
check "the IPv4 unmap names the command that closes the PCP mapping" printed "velmora-cli unmap --address ${CLIENT6} 8510"

velmora list
check "list names the PCP mapping with the pinholes" grep -qE "^PCP: \[${CLIENT6}\]:8510 TCP at 2001:470:77::1, [0-9]+ s left$" <<<"$output"

# The daemon renews the pinhole but then no longer knows the nonce that made it: the
# removal on SIGTERM is asked for and refused, and the lease ends it.
keep_exit=1 keep_renews "PCP " 8511 --address "$CLIENT6" -- pinholed tcp "$CLIENT6" 8511
check "PCP --keep asks for the removal on SIGTERM" printed "Deleteing Any Exising Mapped Port (Waiting for Response)..."
check "PCP --keep says the gateway's refusal" grep -q '^PCP Error 2 (NOT_AUTHORIZED): ' <<<"$output"

velmora unmap --address "$CLIENT6" 8510
check "unmap over PCP in a later run succeeds" exited 0
check "unmap goes to the gateway that made it" printed "Removing the PCP Mapping This PC Made at the Gateway..."
check "unmap over PCP removes the rule" not_pinholed tcp "$CLIENT6" 8510

window_maps_and_unmaps " over PCP" map unmap 8513

echo "IPv6 pinholes: ${passed} passed, ${failed} failed"
[ "$failed" -eq 0 ]
