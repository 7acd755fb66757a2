#!/bin/bash
# Checks the sandbox router itself with an independent control point (upnpc):
# a mapping shows up in the router's ruleset and listing, and goes away again.
set -euo pipefail

ROUTER="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/router.sh"
readonly ROUTER
readonly CLIENT=10.77.0.2
readonly PORT=8080
# Discovery is proven by the first add; later calls go straight to the
# description to save upnpc's two-second discovery wait each.
readonly DESC_URL=http://10.77.0.1:5000/rootDesc.xml

fail() {
    echo "selftest: FAIL: $*" >&2
    "$ROUTER" log >&2 || true
    exit 1
}

trap '"$ROUTER" down' EXIT
"$ROUTER" up

# Both protocols, as the front end maps either.
discover=()
for proto in TCP UDP; do
    "$ROUTER" exec-client upnpc "${discover[@]}" -a "$CLIENT" "$PORT" "$PORT" "$proto" >/dev/null ||
        fail "upnpc -a $proto"
    rules="$("$ROUTER" ruleset)"
    grep -q "dport ${PORT} dnat ip to ${CLIENT}:${PORT}" <<<"$rules" ||
        fail "no $proto forwarding to ${CLIENT}:${PORT} in the ruleset"
    listing="$("$ROUTER" exec-client upnpc -u "$DESC_URL" -l)"
    grep -q "${proto} *${PORT}->${CLIENT}:${PORT}" <<<"$listing" ||
        fail "upnpc -l does not list the $proto mapping"
    "$ROUTER" exec-client upnpc -u "$DESC_URL" -d "$PORT" "$proto" >/dev/null ||
        fail "upnpc -d $proto"
    rules="$("$ROUTER" ruleset)"
    ! grep -q "dnat ip to ${CLIENT}:${PORT}" <<<"$rules" ||
        fail "the $proto forwarding is still in the ruleset after delete"
    discover=(-u "$DESC_URL")
done
echo "selftest: OK"
