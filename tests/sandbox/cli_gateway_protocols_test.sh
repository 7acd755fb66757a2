#!/bin/bash
# velmora-cli against the router daemon (miniupnpd) serving PCP and NAT-PMP: with UPnP
# off, every command goes over PCP and its rule must show in the router's ruleset and go
# again; with UPnP on as well, UPnP leads and the run reads as it always did.
# Usage: cli_gateway_protocols_test.sh PATH/TO/velmora-cli
set -uo pipefail

# shellcheck source=common.sh
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/common.sh"
require_root

CLI="$(realpath "$1")"
ROUTER="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/router.sh"
readonly CLI ROUTER
export VELMORA_SANDBOX_NAME="vpcp$$"
export VELMORA_SANDBOX_NATPMP=yes
# The daemon's own shortest PCP lease is 2 minutes; the lease checks need seconds.
export VELMORA_SANDBOX_MIN_LIFETIME=2
readonly CLIENT=10.77.0.2
readonly GATEWAY=10.77.0.1
readonly WAN_ADDRESS=11.77.0.1
# The nonces of PCP mappings are kept here between runs, apart from the user's own.
XDG_STATE_HOME="$(mktemp -d)"
export XDG_STATE_HOME


# The gateway's line and its address on the next, as one log call writes them.
gateway_named() { grep -A1 -xF -- "$1" <<<"$output" | tail -n 1 | grep -qxF "$GATEWAY"; }
# Read whole first: grep -q stopping early would leave nft to die of SIGPIPE.
# forwarded PROTOCOL PUBLIC [LOCAL]: the daemon's ruleset sends the public port to this client.
forwarded() {
    local rules
    rules="$("$ROUTER" ruleset)" &&
        grep -q "@nh,72,8 $(protocol_number "$1") th dport $2 dnat ip to ${CLIENT}:${3:-$2}\$" <<<"$rules"
}
not_forwarded() {
    local rules
    rules="$("$ROUTER" ruleset)" && ! grep -q "@nh,72,8 $(protocol_number "$1") th dport $2 dnat" <<<"$rules"
}

start_router() {
    export VELMORA_SANDBOX_UPNP="$1"
    if ! "$ROUTER" up >/dev/null; then
        echo "FAILED: the sandbox router did not start (UPnP $1)"
        "$ROUTER" log
        failed=$((failed + 1))
        return 1
    fi
}

trap '"$ROUTER" down >/dev/null 2>&1; rm -rf "$XDG_STATE_HOME"' EXIT

if start_router no; then
    velmora map 8499
    check "PCP: map succeeds" exited 0
    check "PCP: the gateway answered in PCP" gateway_named "The Gateway Responded with PCP..."
    check "PCP: map reports completion" printed "Device Port Mapping Complete!"
    check "PCP: map tells the external address" printed "External Address: ${WAN_ADDRESS}"
    check "PCP: map tells the external port" printed "External Port: 8499"
    check "PCP: map tells the lease" grep -qE '^Lease Duration: [1-9][0-9]*$' <<<"$output"
    check "PCP: map is in the router's ruleset" forwarded tcp 8499

    velmora map --udp 27015
    check "PCP: map UDP is in the router's ruleset" forwarded udp 27015

    velmora list
    check "PCP: list succeeds with what this PC made" exited 0
    check "PCP: list says why it cannot list the rest" printed "This Router Speaks PCP, Which Cannot List Its Port Mappings."
    check "PCP: list names the mappings this PC made there" \
        printed "Port Mappings This PC Made There (Others Cannot Be Listed):"
    check "PCP: list names the TCP mapping" grep -qE "^PCP: ${CLIENT//./\\.}:8499 TCP at ${GATEWAY//./\\.}, [0-9]+ s left$" <<<"$output"

    velmora_json list --json
    check "PCP: list --json succeeds" exited 0
    check "PCP: list --json names the gateway and protocol" \
        json_says "d['router'] == '${GATEWAY}' and d['protocol'] == 'pcp'"
    check "PCP: list --json holds both mappings this PC made, as PCP" \
        json_says "sorted((e['via'], e['local_port'], e['protocol'], e['local_address'], e['enabled'], e['this_pc']) for e in d['entries']) == [('pcp', 8499, 'tcp', '${CLIENT}', True, True), ('pcp', 27015, 'udp', '${CLIENT}', True, True)]"

    velmora check
    check "PCP: check succeeds" exited 0
    check "PCP: check names the gateway's protocols" \
        grep -qE "^  Gateway ${GATEWAY}: PCP version 2, epoch [0-9]+; NAT-PMP version 0, epoch [0-9]+, External Address: ${WAN_ADDRESS} \(public\)$" <<<"$output"
    check "PCP: check closes with PCP" printed "Ports can be forwarded here with PCP."

    velmora_json check --json
    check "PCP: check --json succeeds" exited 0
    check "PCP: check --json says PCP" json_says "d['protocol'] == 'pcp' and d['works'] and d['upnp_routers'] == []"
    check "PCP: check --json gives the external address" \
        json_says "d['gateways'][0]['natpmp']['external_address'] == '${WAN_ADDRESS}'"
    check "PCP: check --json keeps the log on standard error" printed "Starting UPNP Device Search..."

    # Each command is a run of its own: the nonce comes from the state file.
    velmora unmap 8499
    check "PCP: unmap in a later run succeeds" exited 0
    check "PCP: unmap logs the delete" printed "Deleteing Any Exising Mapped Port (Waiting for Response)..."
    check "PCP: unmap reports the deletion" printed "Deleted the old port mapping."
    check "PCP: unmap removes the rule" not_forwarded tcp 8499
    check "PCP: unmap leaves UDP alone" forwarded udp 27015

    # The daemon speaks NAT-PMP too: what PCP has no record of goes with NAT-PMP's delete.
    velmora unmap 8499
    check "PCP: unmap of an unknown mapping goes over NAT-PMP" exited 0
    check "PCP: unmap of an unknown mapping says why" \
        printed "No PCP Mapping Made From This PC Is Known for Port 8499; Removing Its NAT-PMP Mapping..."

    velmora unmap --udp 27015
    check "PCP: unmap UDP removes the rule" not_forwarded udp 27015

    # A lease asked for: the gateway keeps the mapping no longer, and the log says so in words.
    velmora map --lease 60 8502
    check "PCP: map with a lease succeeds" exited 0
    lease="$(sed -n 's/^Lease Duration: //p' <<<"$output" | head -n 1)"
    check "PCP: the gateway grants at most the lease asked for" test "${lease:-0}" -gt 0 -a "${lease:-0}" -le 60
    check "PCP: the lease is said in words" grep -qE '^The router keeps this forwarding for (1 minute|less than a minute)\.$' <<<"$output"
    check "PCP: velmora-cli says how to keep it" printed "Run velmora-cli map --keep to renew it."
    velmora unmap 8502

    # An unmap names the public port over PCP as over UPnP.
    velmora map --external 8081 8000
    check "PCP: --external succeeds" exited 0
    check "PCP: --external forwards the public port to the local one" forwarded tcp 8081 8000
    velmora unmap 8000
    check "PCP: unmap of the local port fails" exited 1
    check "PCP: unmap of the local port names the public one" \
        printed "Port 8000 Is the Local Port of Public Port 8081; Unmap 8081 to Remove It."
    check "PCP: unmap of the local port leaves the forwarding" forwarded tcp 8081 8000
    velmora unmap 8081
    check "PCP: unmap of the public port succeeds" exited 0
    check "PCP: unmap says what it removed" printed "Removed 8081/TCP → ${CLIENT}:8000."
    check "PCP: unmap of the public port removes the rule" not_forwarded tcp 8081

    # Several forwardings: the gateway that led the first takes the others, without a probe.
    velmora_json map --json --timeout 20 9100-9101/both
    check "PCP: several forwardings succeed" exited 0
    # The search's opening line, or the one of a gateway this network had before.
    check "PCP: the gateway is probed for once" test "$(grep -cxE "(Starting UPNP Device Search|Asking the Gateway Found on This Network Before)\.\.\." <<<"$output")" -eq 1
    check "PCP: each forwarding has its block" test "$(grep -cxF "The Gateway Responded with PCP..." <<<"$output")" -eq 4
    check "PCP: --json says each was made over PCP" \
        json_says "d['complete'] and [f['via'] for f in d['forwardings']] == ['pcp'] * 4"
    each_forwarded() { forwarded tcp 9100 && forwarded udp 9100 && forwarded tcp 9101 && forwarded udp 9101; }
    check "PCP: every forwarding is in the router's ruleset" each_forwarded
    velmora unmap --all --timeout 20
    check "PCP: unmap --all removes what the state file knows" exited 0
    # Each of the four by its nonce, then every NAT-PMP mapping of this PC, TCP and UDP.
    check "PCP: unmap --all says each removal" test "$(grep -cxF "Deleted the old port mapping." <<<"$output")" -eq 6
    check "PCP: unmap --all leaves no rule behind" not_forwarded udp 9101

    # What has no record: a mapping another program made over NAT-PMP goes with NAT-PMP's
    # delete, one port or every one of this PC's. A state folder of its own, which knows
    # nothing of the mappings made above.
    natpmp_map() { "$ROUTER" exec-client natpmpc -g "$GATEWAY" -a "$1" "$1" "$2" 3600 >/dev/null; }
    saved_state="$XDG_STATE_HOME"
    XDG_STATE_HOME="$(mktemp -d)"
    natpmp_map 25570 tcp
    check "no record: natpmpc made the mapping" forwarded tcp 25570
    velmora unmap 25570
    check "no record: unmap succeeds" exited 0
    check "no record: unmap says it goes over NAT-PMP" \
        printed "No PCP Mapping Made From This PC Is Known for Port 25570; Removing Its NAT-PMP Mapping..."
    check "no record: unmap removes the rule" not_forwarded tcp 25570
    check "no record: unmap says NAT-PMP's delete named the local port" \
        printed "Removed the forwarding to local port 25570/TCP."
    natpmp_map 25571 tcp
    natpmp_map 25572 udp
    velmora_json unmap --all --json --timeout 20
    check "no record: unmap --all succeeds" exited 0
    check "no record: unmap --all --json names every mapping of a protocol by no port" \
        json_says "[(f['protocol'], f['external_port'], f['outcome']) for f in d['forwardings']] == [('tcp', None, 'removed'), ('udp', None, 'removed')]"
    check "no record: unmap --all removes every TCP mapping" printed "Removing Every NAT-PMP Mapping of This PC for TCP..."
    check "no record: unmap --all removes every UDP mapping" printed "Removing Every NAT-PMP Mapping of This PC for UDP..."
    check "no record: unmap --all leaves no TCP rule" not_forwarded tcp 25571
    check "no record: unmap --all leaves no UDP rule" not_forwarded udp 25572
    rm -rf "$XDG_STATE_HOME"

    # A state folder that cannot be made: the map goes over NAT-PMP, says so once and names
    # the unmap that needs no record.
    XDG_STATE_HOME=/dev/null/velmora
    velmora map 8504
    check "unkept: map succeeds" exited 0
    check "unkept: map says why it goes over NAT-PMP" \
        printed "The State File Cannot Keep the Mapping's Record, So It Is Made Over NAT-PMP, Which Needs None."
    check "unkept: map names the unmap" printed "Remove It Without a Record With: velmora-cli unmap 8504"
    check "unkept: map says nothing of a record not saved" not_printed "Could Not Save"
    check "unkept: map is in the router's ruleset" forwarded tcp 8504
    velmora unmap 8504
    check "unkept: the unmap named removes it" exited 0
    check "unkept: the unmap leaves no rule" not_forwarded tcp 8504
    XDG_STATE_HOME="$saved_state"

    # --keep renews with the mapping's nonce at half the lease until SIGTERM removes it.
    keep_renews "PCP: " 8503 -- forwarded tcp 8503
    check "PCP: --keep removes the mapping on SIGTERM" printed "Deleted the old port mapping."
    check "PCP: --keep leaves no rule behind" not_forwarded tcp 8503

    # Several kept: each renewed with its own nonce, and SIGTERM removes them all.
    both_kept() { forwarded tcp 8505 && forwarded udp 8505; }
    keep_staying="Staying to keep the forwardings; Ctrl+C or SIGTERM removes them." keep_renews "PCP several: " 8505/both -- both_kept
    check "PCP several: --keep renews each at least twice in 11 s" \
        test "$(grep -cE "^Port Mapping Renewed: the router keeps it for " <<<"$output")" -ge 4
    check "PCP several: SIGTERM removes the TCP one" printed "Removed 8505/TCP → ${CLIENT}:8505."
    check "PCP several: SIGTERM removes the UDP one" printed "Removed 8505/UDP → ${CLIENT}:8505."
    check "PCP several: --keep leaves no rule behind" not_forwarded udp 8505
fi

if start_router yes; then
    velmora map 8500
    check "both: map succeeds" exited 0
    check "both: UPnP leads" grep -qxF "A Router Device Responded with UPNP URL..." <<<"$output"
    check "both: no gateway line" not_printed "The Gateway Responded"
    check "both: the UPnP run as ever" printed "Deleteing Any Exising Mapped Port (Waiting for Response)..."
    check "both: map is in the router's ruleset" forwarded tcp 8500

    velmora_json list --json
    check "both: list --json succeeds" exited 0
    check "both: list --json has the entry" \
        json_says "d['protocol'] == 'upnp' and any(e['local_port'] == 8500 and e['local_address'] == '${CLIENT}' and e['this_pc'] for e in d['entries'])"
    check "both: list --json says enabled as a boolean" \
        json_says "all(e['enabled'] is True for e in d['entries'] if e['local_port'] == 8500)"

    velmora check
    check "both: check succeeds" exited 0
    check "both: check closes with UPnP" printed "Ports can be forwarded here with UPnP (IGD v2)."

    velmora unmap 8500
    check "both: unmap removes the rule" not_forwarded tcp 8500
fi

echo "PCP and NAT-PMP: ${passed} passed, ${failed} failed"
[ "$failed" -eq 0 ]
