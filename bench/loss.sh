#!/usr/bin/env bash
# Maps ports through a lossy link: velmora-cli beside upnpc against the sandbox router,
# with 30 % of the packets dropped on arrival on both sides of the client's link, and
# writes the figures into docs/benchmarks.md. Needs root (namespaces).
# Usage: bash bench/loss.sh [--maps N] [--drop PERCENT] [--timeout SECONDS] [--cli PATH]
set -euo pipefail
cd "$(dirname "$0")/.."

maps=10
drop=30
timeout=20
cli=""
while [ $# -gt 0 ]; do
  case "$1" in
    --maps) maps="$2"; shift 2 ;;
    --drop) drop="$2"; shift 2 ;;
    --timeout) timeout="$2"; shift 2 ;;
    --cli) cli="$(realpath "$2")"; shift 2 ;;
    -h|--help) echo "usage: bash bench/loss.sh [--maps N] [--drop PERCENT] [--timeout SECONDS] [--cli PATH]"; exit 0 ;;
    *) echo "bench/loss.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
if [ "$(id -u)" -ne 0 ]; then
  echo "bench/loss.sh: needs root for the sandbox's network namespaces" >&2
  exit 1
fi

bash scripts/install-deps.sh

# The terminal front end alone, unless --cli names one built already.
dir=build-bench
if [ -z "$cli" ]; then
  [ -f "$dir/build.ninja" ] ||
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_BUILD_TESTS=OFF >/dev/null
  cmake --build "$dir" --target velmora-cli >/dev/null
  cli="$PWD/$dir/cli/velmora-cli"
fi
mkdir -p "$dir"

export VELMORA_SANDBOX_NAME="${VELMORA_SANDBOX_NAME:-velmora-loss}"
router=tests/sandbox/router.sh
trap 'bash "$router" down >/dev/null 2>&1' EXIT
bash "$router" up >/dev/null
eval "$(bash "$router" env)"

# Dropped as they arrive, before anything else sees them: no sender learns of the loss,
# as on a poor radio link. A table of its own, beside the daemon's.
lossy() {
  local ns="$1" device="$2"
  ip netns exec "$ns" nft -f - <<EOF
table netdev velmora_loss {
  chain ingress {
    type filter hook ingress device "$device" priority -500;
    numgen random mod 100 < $drop drop
  }
}
EOF
}
lossy "$VELMORA_NS_CLIENT" eth0
lossy "$VELMORA_NS_ROUTER" lan0

# Whether the router holds the forwarding of PORT to the client, read in its own
# namespace, where no loss applies.
forwarded() {
  bash "$router" ruleset | grep -q "@nh,72,8 0x6 th dport $1 dnat ip to ${VELMORA_CLIENT_ADDR}:$1\$"
}

# run TOOL PORT: one map; prints "status seconds made" (made: 1 or 0).
run() {
  local tool="$1" port="$2" start end rc=0 made=0
  start=$(date +%s.%N)
  if [ "$tool" = velmora-cli ]; then
    ip netns exec "$VELMORA_NS_CLIENT" "$cli" map --timeout "$timeout" "$port" >>"$log" 2>&1 || rc=$?
  else
    # upnpc has no bound of its own on the whole command: the same one from outside.
    ip netns exec "$VELMORA_NS_CLIENT" timeout "$timeout" upnpc -a "$VELMORA_CLIENT_ADDR" "$port" "$port" TCP \
      >>"$log" 2>&1 || rc=$?
  fi
  end=$(date +%s.%N)
  forwarded "$port" && made=1
  echo "$rc $(awk "BEGIN { printf \"%.2f\", $end - $start }") $made"
}

# Every tool's output, for a look at what went wrong.
log="$dir/loss.log"
: >"$log"
results="$(mktemp)"
for i in $(seq 1 "$maps"); do
  # Taking turns, so that both meet the same moments of a shared machine.
  for tool in velmora-cli upnpc; do
    base=9500
    [ "$tool" = velmora-cli ] && base=9400
    port=$((base + i))
    echo "== $tool map $port" >>"$log"
    echo "$tool $port $(run "$tool" "$port")" | tee -a "$results"
  done
done 2>/dev/null | sed 's/^/  /'

when="$(date -u '+%Y-%m-%d %H:%M') UTC"
machine="$(nproc) cores, $(uname -sr), load average $(cut -d' ' -f1 /proc/loadavg) at the end"
python3 - "$results" "$maps" "$drop" "$timeout" "$when" "$machine" docs/benchmarks.md <<'EOF'
import statistics
import sys

results, maps, drop, timeout, when, machine, doc = sys.argv[1:]
rows = {}
for line in open(results):
    tool, port, rc, seconds, made = line.split()
    rows.setdefault(tool, []).append((int(rc), float(seconds), made == "1"))

def figures(tool):
    runs = rows.get(tool, [])
    succeeded = [s for rc, s, made in runs if rc == 0 and made]
    made = sum(1 for _, _, m in runs if m)
    failed_made = sum(1 for rc, _, m in runs if rc != 0 and m)
    told_made = sum(1 for rc, _, m in runs if rc == 0 and not m)
    spread = f"{min(succeeded):.1f} / {statistics.median(succeeded):.1f} / {max(succeeded):.1f}" if succeeded else "-"
    return f"| {tool} | {len(succeeded)} of {len(runs)} | {made} | {failed_made} | {told_made} | {spread} |"

text = "\n".join([
    f"Measured {when} on {machine}, by `bash bench/loss.sh`; the machine was shared with other builds.",
    "",
    f"{maps} maps of distinct TCP ports by each tool, taking turns, {drop} % of the packets dropped on arrival"
    f" on both sides of the client's link, each map bounded at {timeout} s.",
    "",
    "| Tool | Succeeded (exit 0, rule made) | Rules made | Failed, yet the rule was made | Exit 0 without a rule"
    " | Seconds of a success, min / median / max |",
    "| --- | ---: | ---: | ---: | ---: | ---: |",
    figures("velmora-cli"),
    figures("upnpc"),
])
begin, end = "<!-- bench-loss:begin -->", "<!-- bench-loss:end -->"
page = open(doc).read()
head, rest = page.split(begin, 1)
tail = rest.split(end, 1)[1]
open(doc, "w").write(head + begin + "\n" + text + "\n" + end + tail)
print(text)
EOF
rm -f "$results"
