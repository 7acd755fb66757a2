#!/bin/bash
# Several forwardings in one run against the real daemon: a range of ports on TCP and
# UDP with one search, another public port, the JSON document of a map held against its
# log, and unmap --all taking every forwarding away again.
# Usage: ports_test.sh PATH/TO/velmora-cli [1|2]
set -uo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=common.sh
source "$HERE/common.sh"
require_root

readonly CLI="$(realpath "$1")" ROUTER="$HERE/router.sh" IGD_VERSION="${2:-2}" CLIENT=10.77.0.2
export VELMORA_SANDBOX_NAME="vports$$" VELMORA_SANDBOX_IGD="$IGD_VERSION"
use_private_state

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
each_forwarded() {
    local port protocol
    for port in 9000 9001 9002 9003 9004; do
        for protocol in tcp udp; do
            forwarded "$protocol" "$port" || return 1
        done
    done
}
none_forwarded() {
    local port protocol
    for port in 9000 9001 9002 9003 9004 8443 7000 7001; do
        for protocol in tcp udp; do
            not_forwarded "$protocol" "$port" || return 1
        done
    done
}
count_of() { grep -cxF -- "$1" <<<"$output"; }

router_up_or_exit

velmora map --timeout 30 --description range 9000-9004/both
check "a range on both protocols succeeds" exited 0
check "the router is searched for once" test "$(count_of "Starting UPNP Device Search...")" -eq 1
check "each forwarding after the first goes to the router found" \
    test "$(grep -c '^Reading the Router Description Given' <<<"$output")" -eq 9
check "each forwarding is reported" test "$(count_of "Device Port Mapping Complete!")" -eq 10
check "every port is forwarded on TCP and UDP" each_forwarded
check "a map of several ends with the tally" test "$(tail -n 1 <<<"$output")" = "10 of 10 made"

velmora map --external 8443 443
check "--external succeeds" exited 0
check "--external names both ports" printed "Public Port 8443 Is Forwarded to Port 443."
check "--external forwards the public port to the local one" forwarded tcp 8443 443

velmora list
check "list succeeds" exited 0
check "list's table names the public port, where it leads and its description" \
    grep -qE '^\* 8443/TCP → 10\.77\.0\.2:443, (permanent|[0-9].* left), Program Description Here$' <<<"$output"
check "list's table marks this PC's rows" \
    test "$(grep -cE '^\* (9000|9001|9002|9003|9004)/(TCP|UDP) → 10\.77\.0\.2:' <<<"$output")" -eq 10
check "list ends with the count" test "$(tail -n 1 <<<"$output")" = "11 forwardings, 11 to this PC."

velmora_json list --json
check "list --json succeeds" exited 0
check "list --json names the public port beside the local one" \
    json_says "any((e['protocol'], e['external_port'], e['local_port'], e['local_address'], e['this_pc'], e['via'], e['router']) == ('tcp', 8443, 443, '${CLIENT}', True, 'upnp', '10.77.0.1') for e in d['entries'])"
check "list --json names the router by address and its description by URL" \
    json_says "d['router'] == '10.77.0.1' and d['router_url'] == 'http://10.77.0.1:5000/rootDesc.xml'"

velmora_json check --json
check "check --json succeeds" exited 0
check "check --json names this PC's address on the router's network" \
    json_says "d['upnp_routers'][0]['local_address'] == '${CLIENT}' and d['networks'][0]['local_address'] == '${CLIENT}'"

velmora_json map --json 7000 7001/udp
check "map --json succeeds" exited 0
# Each forwarding's object against the lines its block logged: address, ports, lease.
held_against_log() {
    python3 - "$json" "$output" <<'PY'
import json, sys
document = json.loads(sys.argv[1])
log = sys.argv[2].splitlines()
assert document["command"] == "map" and document["complete"] is True and document["protocol"] == "upnp"
forwardings = document["forwardings"]
assert [(f["protocol"], f["local_port"]) for f in forwardings] == [("tcp", 7000), ("udp", 7001)], forwardings
clients = [line[len("Client IP: "):] for line in log if line.startswith("Client IP: ")]
externals = [line[len("External Address: "):] for line in log if line.startswith("External Address: ")]
leases = [line[len("Lease Duration: "):] for line in log if line.startswith("Lease Duration: ")]
assert len(clients) == len(externals) == len(leases) == 2, (clients, externals, leases)
for forwarding, client, external, lease in zip(forwardings, clients, externals, leases):
    assert forwarding["outcome"] == "mapped" and forwarding["via"] == "upnp" and forwarding["this_pc"], forwarding
    assert forwarding["local_address"] == client, (forwarding, client)
    assert forwarding["external_address"] == external, (forwarding, external)
    assert forwarding["external_port"] == forwarding["local_port"], forwarding
    assert str(forwarding["lease_seconds"]) == ("None" if lease == "Forever" else lease), (forwarding, lease)
PY
}
check "map --json holds what the log says" held_against_log
json=""
both_forwarded() { forwarded tcp 7000 && forwarded udp 7001; }
check "map --json forwards both" both_forwarded

velmora_json unmap --json --timeout 30 --all
check "unmap --all succeeds" exited 0
check "unmap --all --json names each public port it removed" \
    json_says "d['complete'] and sorted((f['external_port'], f['protocol']) for f in d['forwardings'] if f['outcome'] == 'removed') == sorted([(p, t) for p in range(9000, 9005) for t in ('tcp', 'udp')] + [(8443, 'tcp'), (7000, 'tcp'), (7001, 'udp')])"
check "unmap --all --json names the local port the router listed" \
    json_says "any(f['external_port'] == 8443 and f['local_port'] == 443 for f in d['forwardings'])"
check "unmap --all says what it removed" printed "Removed 8443/TCP → 10.77.0.2:443."
check "unmap --all ends with the tally" test "$(tail -n 1 <<<"$output")" = "13 of 13 removed"
check "unmap --all removes each forwarding" test "$(count_of "Deleted the old port mapping.")" -eq 13
check "unmap --all leaves no rule behind" none_forwarded

velmora unmap --all
check "unmap --all with nothing left succeeds" exited 0
check "unmap --all says there was nothing" printed "No Forwarding to This PC Was Found."

velmora_json unmap --json 8000 8001/udp
check "an unmap of ports the router does not hold succeeds" exited 0
check "an unmap of ports the router does not hold removes nothing it names" not_printed "Removed "
check "an unmap of ports the router does not hold says so in the tally" \
    test "$(tail -n 1 <<<"$output")" = "0 of 2 removed; not found: 8000/TCP, 8001/UDP"
check "unmap --json says each was not found" json_says "[f['outcome'] for f in d['forwardings']] == ['not found'] * 2"

velmora map 1-101
check "more than 100 forwardings are refused" exited 2

echo "IGD v${IGD_VERSION} ports: ${passed} passed, ${failed} failed"
[ "$failed" -eq 0 ]
