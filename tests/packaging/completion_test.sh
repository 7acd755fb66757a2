#!/usr/bin/env bash
# The bash completion of velmora-cli offers its commands, each command's options as
# --help's usage lines list them, and local addresses after --address: IPv4, and the
# IPv6 addresses that are global, up and usable.
# Usage: completion_test.sh VELMORA_CLI COMPLETION_FILE
set -uo pipefail
cli=$1
# shellcheck source=/dev/null
source "$2"

failures=0
complete_line() { # the words typed so far, the last one being completed
    COMP_WORDS=(velmora-cli "$@")
    COMP_CWORD=$(($# ))
    COMPREPLY=()
    _velmora_cli
    printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}
expect() { # expected, then the words
    local expected=$1 got
    shift
    got=$(complete_line "$@")
    if [ "$got" != "$expected" ]; then
        echo "FAIL: velmora-cli $* <Tab>: expected '$expected', got '$got'"
        failures=$((failures + 1))
    fi
}
sorted_words() { tr ' ' '\n' | grep . | sort | tr '\n' ' ' | sed 's/ $//'; }

[ "$(complete -p velmora-cli)" = "complete -F _velmora_cli velmora-cli" ] || {
    echo "FAIL: the file does not register the completion for velmora-cli"
    failures=$((failures + 1))
}

usage=$("$cli" --help) || { echo "FAIL: $cli --help"; exit 1; }
for command in map unmap list check; do
    options=$(grep -E "^(usage:)? *velmora-cli $command " <<<"$usage" | grep -oE -- '--[a-z-]+' | sorted_words)
    [ -n "$options" ] || { echo "FAIL: no usage line for $command"; failures=$((failures + 1)); }
    expect "$options" "$command" ""
done
expect "$(echo --help --version check list logon map unmap | sorted_words)" ""
# logon's own commands, then each one's options as its usage line lists them.
expect "add list remove run" logon ""
expect "remove run" logon r
for command in add remove run; do
    options=$(grep -E "^(usage:)? *velmora-cli logon $command " <<<"$usage" | grep -oE -- '--[a-z-]+' | sorted_words)
    [ -n "$options" ] || { echo "FAIL: no usage line for logon $command"; failures=$((failures + 1)); }
    expect "$options" logon "$command" ""
done
expect "" logon list ""
expect "--address --any-port --description --external --lease --router" logon add --udp ""
expect "" logon add --description ""
expect "127.0.0.1" logon run --address 127.0.0
expect "--address --router --timeout" check --json ""
expect "map" m
expect "--timeout" list --t
expect "--address --any-port --description --external --json --keep --lease --router --timeout" map --udp 80 ""
expect "--address --all --force --json --router --timeout" unmap --udp ""
expect "" map --external ""
expect "" map --lease ""
expect "" map --timeout ""
expect "" map --description ""
expect "" list --router ""

ipv4=$(ip -o -4 address show | awk '{ sub("/.*", "", $4); print $4 }' | sorted_words)
[ -n "$ipv4" ] || { echo "FAIL: this machine shows no IPv4 address"; failures=$((failures + 1)); }
got=$(complete_line map --address "")
for address in $ipv4; do
    grep -qwF -- "$address" <<<"$got" || { echo "FAIL: map --address <Tab> lacks $address"; failures=$((failures + 1)); }
done
expect "127.0.0.1" map --address 127.0.0
expect "127.0.0.1" unmap --address 127.0.0
expect "127.0.0.1" list --address 127.0.0
expect "127.0.0.1" check --address 127.0.0

# Which IPv6 addresses are offered, on interfaces made for it in a network namespace of
# its own: the global ones of interfaces that are up, not those the system does not
# use (tentative, deprecated) nor those that reach no further than their link.
if [ "$(id -u)" -eq 0 ]; then
    offered=$(unshare -n bash -c '
        set -e
        source "$1"
        ip link set lo up
        ip link add vlm0 type veth peer name vlm1
        ip link add vlm2 type veth peer name vlm3
        sysctl -qw net.ipv6.conf.vlm0.dad_transmits=50
        ip link set vlm0 up
        ip link set vlm1 up
        ip -6 address add 2001:db8:a::1/64 dev vlm0 nodad
        ip -6 address add 2001:db8:a::2/64 dev vlm0 nodad preferred_lft 0
        ip -6 address add 2001:db8:a::3/64 dev vlm0
        ip -6 address add fd00:a::1/64 dev vlm1 nodad
        ip -6 address add 2001:db8:b::1/64 dev vlm2 nodad
        ip -4 address add 10.9.0.2/24 dev vlm1
        COMP_WORDS=(velmora-cli map --address "")
        COMP_CWORD=3
        _velmora_cli
        printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "
    ' completion "$2") || { echo "FAIL: could not set up the namespace for the IPv6 addresses"; failures=$((failures + 1)); }
    if [ "$offered" != "10.9.0.2 127.0.0.1 2001:db8:a::1 fd00:a::1 " ]; then
        echo "FAIL: map --address <Tab> in the namespace: expected '10.9.0.2 127.0.0.1 2001:db8:a::1 fd00:a::1 ', got '$offered'"
        failures=$((failures + 1))
    fi
elif [ -n "${CI:-}" ]; then
    echo "FAIL: the IPv6 addresses need root for a network namespace, which CI has"
    failures=$((failures + 1))
else
    echo "skipped: the IPv6 addresses need root for a network namespace"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures completion checks failed"
    exit 1
fi
echo "completion checks passed"
