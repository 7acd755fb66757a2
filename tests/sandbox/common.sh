# What the sandbox's test scripts share: the root check, the tally of checks, the log's
# lines, and --keep's scenario. Sourced; the script sets CLI and ROUTER first.

# Namespaces need root; in CI the tests run as root and must never skip.
require_root() {
    if [ "$(id -u)" -ne 0 ]; then
        [ -n "${CI:-}" ] && { echo "FAILED: not root in CI"; exit 1; }
        echo "skipped: needs root for network namespaces"
        exit 77
    fi
}

passed=0
failed=0
output=""
status=0
# Which program's run output and status hold, for a failed check's report.
program="velmora-cli"

# velmora ARGS...: velmora-cli as a PC in the sandbox's client namespace runs it.
velmora() {
    program="velmora-cli"
    output="$("$ROUTER" exec-client "$CLI" "$@" 2>&1)"
    status=$?
}

json=""
# Standard output alone into json, standard error into output; the document is checked
# against its command's schema in docs/json at once.
velmora_json() {
    local log
    log="$(mktemp)"
    json="$("$ROUTER" exec-client "$CLI" "$@" 2>"$log")"
    status=$?
    output="$(cat "$log")"
    rm -f "$log"
    check "$1 --json prints a document its schema holds" matches_schema "$1"
}
schema_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../docs/json" && pwd)"
# Debian's own Python, with Debian's python3-jsonschema, where another one comes first in PATH.
schema_python=python3
[ -x /usr/bin/python3 ] && schema_python=/usr/bin/python3
# matches_schema COMMAND: the last JSON document holds to docs/json/COMMAND.schema.json;
# what does not is said on standard error.
matches_schema() {
    "$schema_python" "$(dirname "${BASH_SOURCE[0]}")/matches_schema.py" "$schema_dir/$1.schema.json" "$json"
}
# json_says PYTHON-EXPRESSION: true when it holds of the last JSON document, read as d.
json_says() { python3 -c 'import json, sys; d = json.loads(sys.argv[1]); sys.exit(0 if eval(sys.argv[2]) else 1)' "$json" "$1"; }

# check NAME COMMAND...: counts the command's outcome, and shows the run's log when it failed.
check() {
    local name="$1"
    shift
    if "$@"; then
        passed=$((passed + 1))
        echo "ok: $name"
    else
        failed=$((failed + 1))
        echo "FAILED: $name"
        printf '  %s (exit %s) printed:\n%s\n' "$program" "$status" "$(sed 's/^/    /' <<<"$output")"
        # A run whose standard output was a document of its own.
        if [ -n "${json:-}" ]; then
            sed 's/^/    /' <<<"$json"
        fi
    fi
}

printed() { grep -qxF -- "$1" <<<"$output"; }
not_printed() { ! grep -qF -- "$1" <<<"$output"; }
exited() { [ "$status" -eq "$1" ]; }
# The daemon's rules name the IP protocol by its number.
protocol_number() { case "$1" in tcp) echo 0x6 ;; udp) echo 0x11 ;; esac; }

# The local time before each line --keep prints once it stays.
keep_stamp='\[[0-9]{2}:[0-9]{2}:[0-9]{2}\] '

# stamped_after_staying LOG STAMP: every line after the keep's "Staying" line begins with STAMP.
stamped_after_staying() {
    sed -n '/^Staying to keep the forwarding/,$p' "$1" | tail -n +2 | grep -vqE "^$2" && return 1
    return 0
}

# keep_renews LABEL PORT MAP-ARGUMENTS -- IN-PLACE-COMMAND...: `map --keep --lease 6` for
# PORT runs for 11 s, in which it must renew at least twice while IN-PLACE-COMMAND holds
# (from the map's report on); then SIGTERM, on which it must exit 0 (or keep_exit). Its log
# is left in output for the removal's checks. PORT may name several (keep_staying: their line).
keep_renews() {
    # Each line the keep prints after the map begins with the local time.
    local label="$1" port="$2" keep_log keep_pid always=true stamp="$keep_stamp"
    shift 2
    local arguments=()
    while [ "$1" != "--" ]; do
        arguments+=("$1")
        shift
    done
    shift
    eval "$("$ROUTER" env)"
    program="velmora-cli"
    keep_log="$(mktemp)"
    ip netns exec "$VELMORA_NS_CLIENT" "$CLI" map --keep --lease 6 "${arguments[@]}" "$port" >"$keep_log" 2>&1 &
    keep_pid=$!
    for _ in $(seq 1 11); do
        sleep 1
        # Checked from the second second on: the first is the map itself.
        grep -qE '^(Device Port Mapping Complete!|Pinhole Opened)' "$keep_log" && { "$@" || always=false; }
    done
    output="$(cat "$keep_log")"
    check "${label}--keep renews at least twice in 11 s" \
        test "$(grep -cE "^${stamp}Port Mapping Renewed: the router keeps it for " "$keep_log")" -ge 2
    check "${label}--keep keeps it in place throughout" "$always"
    kill -TERM "$keep_pid"
    wait "$keep_pid"
    status=$?
    output="$(cat "$keep_log")"
    check "${label}--keep says once that it stays and how to stop it" \
        test "$(grep -cxF "${keep_staying:-Staying to keep the forwarding; Ctrl+C or SIGTERM removes it.}" "$keep_log")" -eq 1
    check "${label}--keep puts the time before every line after that" \
        stamped_after_staying "$keep_log" "$stamp"
    # The later checks read the lines as the log writes them.
    output="$(sed -E "s/^${stamp}//" "$keep_log")"
    rm -f "$keep_log"
    check "${label}--keep ends with ${keep_exit:-0} on SIGTERM" exited "${keep_exit:-0}"
}

# use_private_state: what velmora-cli remembers (routers met before, mappings made) goes
# to a folder of this run's own, so that no earlier run or the runner's own state changes
# what it does; router_up_or_exit's trap removes it.
use_private_state() {
    private_state="$(mktemp -d)"
    XDG_STATE_HOME="$private_state"
    export XDG_STATE_HOME
}

# router_up_or_exit: the sandbox's router up, and down again when the script exits; a
# router that does not start fails the script at once, with the daemon's log.
router_up_or_exit() {
    trap '"$ROUTER" down >/dev/null 2>&1; [ -n "${private_state:-}" ] && rm -rf "$private_state"' EXIT
    if ! "$ROUTER" up >/dev/null; then
        echo "FAILED: the sandbox router did not start"
        "$ROUTER" log
        echo "0 passed, 1 failed"
        exit 1
    fi
}
