#!/bin/bash
# velmora-cli map --keep against the router daemon (miniupnpd) when the forwarding goes
# away under it: the daemon restarted with its rules flushed, as a reboot loses them, over
# UPnP and over PCP, its epoch started again or counted on from the system's start (the
# rule must be back within 15 s, well before the minute's check), and this PC's address
# replaced on the LAN (the rule must follow it to the new address).
# Usage: keep_heal_test.sh PATH/TO/velmora-cli
set -uo pipefail

# shellcheck source=common.sh
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/common.sh"
require_root
readonly PORT=9400
readonly NEW_CLIENT=10.77.0.3

CLI="$(realpath "$1")"
ROUTER="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/router.sh"
readonly CLI ROUTER
export VELMORA_SANDBOX_NAME="vheal$$"
# PCP mappings' nonces are kept here, apart from the user's own.
XDG_STATE_HOME="$(mktemp -d)"
export XDG_STATE_HOME

keep_log="$(mktemp)"
keep_pid=""

# Read whole first: grep -q stopping early would leave nft to die of SIGPIPE.
forwarded_to() {
    local rules
    rules="$("$ROUTER" ruleset)" && grep -q "th dport ${PORT} dnat ip to $1:${PORT}\$" <<<"$rules"
}
not_forwarded() {
    local rules
    rules="$("$ROUTER" ruleset)" && ! grep -q "th dport ${PORT} dnat" <<<"$rules"
}
not_forwarded_to() {
    local rules
    rules="$("$ROUTER" ruleset)" && ! grep -q "dnat ip to $1:" <<<"$rules"
}
# within SECONDS COMMAND...: the command holds within that many seconds.
within() {
    local seconds="$1"
    shift
    for _ in $(seq $((seconds * 10))); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}
# Each line the keep prints after the map begins with the local time.
logged() { sed -E "s/^${keep_stamp}//" "$keep_log" | grep -qxF -- "$1"; }

start_router() {
    if ! "$ROUTER" up >/dev/null; then
        echo "FAILED: the sandbox router did not start"
        "$ROUTER" log
        failed=$((failed + 1))
        return 1
    fi
    eval "$("$ROUTER" env)"
}

# start_keep LABEL MAP-ARGUMENTS...: map --keep in the background, until its rule is in place.
start_keep() {
    local label="$1"
    shift
    : >"$keep_log"
    ip netns exec "$VELMORA_NS_CLIENT" "$CLI" map --keep "$@" "$PORT" >"$keep_log" 2>&1 &
    keep_pid=$!
    check "${label}the kept map is in place" within 5 forwarded_to 10.77.0.2
}

stop_keep() {
    kill -TERM "$keep_pid" 2>/dev/null
    wait "$keep_pid" 2>/dev/null
    keep_pid=""
    output="$(sed -E "s/^${keep_stamp}//" "$keep_log")"
}

trap '[ -n "$keep_pid" ] && kill -TERM "$keep_pid" 2>/dev/null; "$ROUTER" down >/dev/null 2>&1; rm -rf "$keep_log" "$XDG_STATE_HOME"' EXIT

# restart_heals LABEL HEARD-LINE [LOST-LINE]: the daemon reboots; the kept rule is back
# within 15 s (a gateway's announcement brings the renewal after a random wait of up to 5 s),
# and the log says what was heard and, when the router can tell, that the rule was lost. It
# may be back before a look at the ruleset could see it gone.
restart_heals() {
    local label="$1" heard="$2" lost="${3:-}"
    # A gateway's epoch tells a restart only once it has run for a few seconds (RFC 6887
    # section 8.5 allows for a little drift); a real one has run for days.
    sleep 3
    "$ROUTER" restart-flushed >/dev/null
    check "${label}the rule is back within 15 s" within 15 forwarded_to 10.77.0.2
    output="$(sed -E "s/^${keep_stamp}//" "$keep_log")"
    # The lines are written at most 50 ms after they are logged, which may be after the
    # rule is in place.
    check "${label}the restart is heard" within 2 logged "$heard"
    if [ -n "$lost" ]; then
        check "${label}the loss is said" within 2 logged "$lost"
    fi
}

readonly RESTARTED="The Router Says It Restarted; Checking the Port Mapping."
readonly LOST="The Router Lost the Port Mapping; Mapping It Again."

export VELMORA_SANDBOX_IGD=2
if start_router; then
    start_keep "UPnP: "
    restart_heals "UPnP: " "$RESTARTED" "$LOST"
    stop_keep
    check "UPnP: --keep still removes it on SIGTERM" not_forwarded
fi

# The PC's address replaced on the LAN (a new DHCP lease): the mapping moves to the new one,
# and the old one goes. Secure mode would refuse the delete of another address's rule.
export VELMORA_SANDBOX_SECURE=no
if start_router; then
    start_keep "New address: "
    ip -n "$VELMORA_NS_CLIENT" addr del 10.77.0.2/24 dev eth0
    ip -n "$VELMORA_NS_CLIENT" addr add "${NEW_CLIENT}/24" dev eth0
    ip -n "$VELMORA_NS_CLIENT" route add default via 10.77.0.1 dev eth0
    ip -n "$VELMORA_NS_CLIENT" route add 239.0.0.0/8 dev eth0
    check "New address: the rule follows it within 15 s" within 15 forwarded_to "$NEW_CLIENT"
    output="$(sed -E "s/^${keep_stamp}//" "$keep_log")"
    check "New address: the move is said" \
        within 2 logged "This PC's Address on the Router's Network Is Now ${NEW_CLIENT}; Mapping the Port There."
    check "New address: no rule for the old address stays" not_forwarded_to 10.77.0.2
    stop_keep
fi
unset VELMORA_SANDBOX_SECURE

# Several kept at once: each is healed after the reboot, and SIGTERM removes them all.
forwarded_over() {
    local rules
    rules="$("$ROUTER" ruleset)" &&
        grep -q "@nh,72,8 $(protocol_number "$1") th dport ${PORT} dnat ip to 10.77.0.2:${PORT}\$" <<<"$rules"
}
both_forwarded() { forwarded_over tcp && forwarded_over udp; }
export VELMORA_SANDBOX_IGD=2
if start_router; then
    : >"$keep_log"
    ip netns exec "$VELMORA_NS_CLIENT" "$CLI" map --keep "${PORT}/both" >"$keep_log" 2>&1 &
    keep_pid=$!
    check "Several: both kept maps are in place" within 5 both_forwarded
    sleep 3
    "$ROUTER" restart-flushed >/dev/null
    check "Several: both rules are back within 10 s" within 10 both_forwarded
    output="$(sed -E "s/^${keep_stamp}//" "$keep_log")"
    each_loss_said() {
        [ "$(sed -E "s/^${keep_stamp}//" "$keep_log" | grep -cxF "$LOST")" -eq 2 ]
    }
    check "Several: each loss is said" within 2 each_loss_said
    kill -TERM "$keep_pid"
    wait "$keep_pid"
    status=$?
    keep_pid=""
    output="$(sed -E "s/^${keep_stamp}//" "$keep_log")"
    check "Several: it says once that it stays for them all" \
        test "$(grep -cxF "Staying to keep the forwardings; Ctrl+C or SIGTERM removes them." <<<"$output")" -eq 1
    removes_each() {
        printed "Removed ${PORT}/TCP → 10.77.0.2:${PORT}." && printed "Removed ${PORT}/UDP → 10.77.0.2:${PORT}."
    }
    check "Several: SIGTERM removes each" removes_each
    check "Several: --keep ends with 0 on SIGTERM" exited 0
    check "Several: no rule stays" not_forwarded

    # Kept together or not at all: the router itself holds one of the ports, so the keep
    # removes the one it made and fails, for the unit's restart to ask for both again.
    "$ROUTER" exec-router upnpc -u "$VELMORA_ROOT_DESC_URL" -a 10.77.0.1 "$((PORT + 1))" "$((PORT + 1))" TCP >/dev/null
    # Bounded: a keep that wrongly stays would hold the test.
    program="velmora-cli"
    output="$(timeout 30 "$ROUTER" exec-client "$CLI" map --keep --timeout 10 "$PORT" "$((PORT + 1))" 2>&1)"
    status=$?
    check "Kept together: a keep with a port it cannot have fails" exited 1
    check "Kept together: it does not stay" not_printed "Staying to keep"
    check "Kept together: the port it made is removed again" printed "Removed ${PORT}/TCP → 10.77.0.2:${PORT}."
    check "Kept together: no rule of this PC stays" not_forwarded_to 10.77.0.2
fi

# PCP alone: no SSDP, so the gateway's own announcement must bring the renewal, whose
# answer's epoch, started again, says the rule was lost.
export VELMORA_SANDBOX_UPNP=no VELMORA_SANDBOX_NATPMP=yes
if start_router; then
    start_keep "PCP: "
    restart_heals "PCP: " "$RESTARTED" "$LOST"
    stop_keep
fi

# PCP with the epoch counted from the system's start: it goes on across the restart and shows
# nothing lost, yet the announcement alone brings the renewal, which makes the rule again.
export VELMORA_SANDBOX_UPTIME=yes
if start_router; then
    start_keep "PCP, epoch kept: "
    restart_heals "PCP, epoch kept: " "The Gateway Announced Itself; Renewing the Port Mapping."
    stop_keep
fi
unset VELMORA_SANDBOX_UPTIME

"$ROUTER" down >/dev/null 2>&1
echo "${passed} passed, ${failed} failed"
[ "$failed" -eq 0 ]
