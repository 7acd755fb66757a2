#!/usr/bin/env bash
# The bash completion of velmora-cli offers its commands, each command's options as
# --help's usage lines list them, and local IPv4 addresses after --address.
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
expect "$(echo --help --version check list map unmap | sorted_words)" ""
expect "--address --timeout" check --json ""
expect "map" m
expect "--timeout" list --t
expect "--address --description --keep --lease --router --timeout" map --udp 80 ""
expect "" map --lease ""
expect "" map --timeout ""
expect "" map --description ""
expect "" list --router ""

addresses=$(ip -o -4 address show | awk '{ sub("/.*", "", $4); print $4 }' | sorted_words)
[ -n "$addresses" ] || { echo "FAIL: this machine shows no IPv4 address"; failures=$((failures + 1)); }
expect "$addresses" map --address ""
expect "127.0.0.1" map --address 127.0.0
expect "127.0.0.1" unmap --address 127.0.0
expect "127.0.0.1" list --address 127.0.0
expect "127.0.0.1" check --address 127.0.0

if [ "$failures" -ne 0 ]; then
    echo "$failures completion checks failed"
    exit 1
fi
echo "completion checks passed"
