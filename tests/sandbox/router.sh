#!/bin/bash
# Sandbox home router: miniupnpd (nftables backend) in a private network
# namespace, with a client namespace on its LAN side and a WAN namespace.
set -euo pipefail

usage() {
    cat <<'EOF'
Usage: router.sh COMMAND [ARGS...]
  up                 (re)create the namespaces and start the router daemon
  down               stop the daemon and delete the namespaces
  status             show namespaces, daemon and listening sockets; exit 1 if not up
  env                print the sandbox's names and addresses as shell assignments
  exec-client CMD... run CMD inside the client namespace
  exec-router CMD... run CMD inside the router namespace
  ruleset            print the router's nftables ruleset
  log                print the daemon's log
  restart-flushed    stop the daemon, flush its rules and forget its leases (as a
                     router's reboot loses them), and start it again
  exec-other CMD...  run CMD inside the second network's far namespace (TWO_NETS)
  ruleset-other      print the second router's nftables ruleset (OTHER_ROUTER)
  log-other          print the second router's log (OTHER_ROUTER)
Environment:
  VELMORA_SANDBOX_NAME   prefix of namespaces and run dir (default: velmora)
  VELMORA_SANDBOX_SECURE secure_mode of the daemon, yes or no (default: yes)
  VELMORA_SANDBOX_IGD    description the daemon serves: 2 for IGD v2, the package
                         default (WANIPConnection:2), or 1 for force_igd_desc_v1=yes
                         (WANIPConnection:1); default: 2
  VELMORA_SANDBOX_UPNP   whether the daemon serves UPnP, yes or no (default: yes)
  VELMORA_SANDBOX_NATPMP whether the daemon serves NAT-PMP and PCP on UDP 5351, yes or
                         no (default: no)
  VELMORA_SANDBOX_IPV6   1: IPv6 on the LAN and the WAN as well, and the daemon serving
                         pinholes through its IPv6 firewall (WANIPv6FirewallControl)
  VELMORA_SANDBOX_MIN_LIFETIME shortest PCP lease the daemon grants, in seconds (default:
                         the daemon's own, 120)
  VELMORA_SANDBOX_UPTIME system_uptime of the daemon, yes or no: whether its PCP and
                         NAT-PMP epoch counts from the system's start, and so goes on across
                         a restart of the daemon (default: no)
  VELMORA_SANDBOX_DEBUG  1: run the daemon in its (slow) debug mode, logging to the run dir
  VELMORA_SANDBOX_TWO_NETS 1: the client has a second network, listed first and holding its
                         default route, with nothing on its far side (a VPN, say)
  VELMORA_SANDBOX_OTHER_ROUTER 1 (with TWO_NETS): a second router daemon on that network
  VELMORA_SANDBOX_LAN_DEVICE 1: a second router daemon on the client's own LAN, at
                         10.77.0.3 behind an upstream of its own (a mesh node, or an old
                         router as an access point); the router stays the default gateway.
                         The -other commands reach it.
EOF
}

SCRIPT_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
readonly SCRIPT_DIR
readonly NAME="${VELMORA_SANDBOX_NAME:-velmora}"
readonly SECURE_MODE="${VELMORA_SANDBOX_SECURE:-yes}"
readonly DEBUG="${VELMORA_SANDBOX_DEBUG:-0}"
readonly IGD_VERSION="${VELMORA_SANDBOX_IGD:-2}"
readonly UPNP="${VELMORA_SANDBOX_UPNP:-yes}"
readonly NATPMP="${VELMORA_SANDBOX_NATPMP:-no}"
readonly MIN_LIFETIME="${VELMORA_SANDBOX_MIN_LIFETIME:-}"
readonly UPTIME="${VELMORA_SANDBOX_UPTIME:-no}"
readonly TWO_NETS="${VELMORA_SANDBOX_TWO_NETS:-0}"
readonly IPV6="${VELMORA_SANDBOX_IPV6:-0}"
readonly LAN_DEVICE="${VELMORA_SANDBOX_LAN_DEVICE:-0}"
# The LAN's second device is laid out as the second network's router is, on the LAN.
readonly OTHER_ROUTER="${VELMORA_SANDBOX_OTHER_ROUTER:-$LAN_DEVICE}"
readonly NS_ROUTER="${NAME}-router"
readonly NS_CLIENT="${NAME}-client"
readonly NS_WAN="${NAME}-wan"
readonly NS_OTHER="${NAME}-other"
readonly RUN_DIR="/run/${NAME}-sandbox"
readonly CONF="${RUN_DIR}/miniupnpd.conf"
readonly PID_FILE="${RUN_DIR}/miniupnpd.pid"
readonly LOG_FILE="${RUN_DIR}/miniupnpd.log"
readonly LEASE_FILE="${RUN_DIR}/miniupnpd.leases"
readonly OTHER_CONF="${RUN_DIR}/other-miniupnpd.conf"
readonly OTHER_PID_FILE="${RUN_DIR}/other-miniupnpd.pid"
readonly OTHER_LOG_FILE="${RUN_DIR}/other-miniupnpd.log"
readonly OTHER_LEASE_FILE="${RUN_DIR}/other-miniupnpd.leases"
readonly CLIENT_HOSTS="${RUN_DIR}/client-hosts"
readonly CLIENT_HOSTNAME="${NAME}-client"

# Interface names are per namespace, so they need no prefix of their own.
readonly IF_LAN_ROUTER="lan0"
readonly IF_LAN_CLIENT="eth0"
readonly IF_WAN_ROUTER="wan0"
readonly IF_WAN_PEER="eth0"
# The second network's far side uses the router's names: a second router is laid out alike.
readonly IF_OTHER_CLIENT="vpn0"
readonly IF_OTHER_WAN_PEER="eth1"

readonly LAN_PREFIX=24
readonly ROUTER_LAN_ADDR="10.77.0.1"
readonly CLIENT_ADDR="10.77.0.2"
# The daemon refuses a private or reserved external address (documentation
# ranges included), so the WAN link carries a public-looking /30 that exists
# only inside these namespaces: nothing is routed out of them.
readonly WAN_PREFIX=30
readonly EXT_ADDR="11.77.0.1"
readonly WAN_PEER_ADDR="11.77.0.2"
readonly HTTP_PORT=5000
# IPv6 (VELMORA_SANDBOX_IPV6=1): global-looking prefixes that exist only inside these
# namespaces, like the IPv4 WAN. The client holds a second address, as a second PC would.
readonly LAN6_PREFIX=64
readonly ROUTER_LAN_ADDR6="2001:470:77::1"
readonly CLIENT_ADDR6="2001:470:77::2"
readonly CLIENT_OTHER_ADDR6="2001:470:77::3"
readonly EXT_ADDR6="2001:470:78::1"
readonly WAN_PEER_ADDR6="2001:470:78::2"
readonly UUID="3a6f9d2e-7c41-4b8a-9e15-0a1b2c3d4e5f"
# The second network (VELMORA_SANDBOX_TWO_NETS=1), and its router when there is one.
readonly OTHER_LAN_ADDR="10.88.0.1"
readonly CLIENT_OTHER_ADDR="10.88.0.2"
readonly OTHER_EXT_ADDR="11.88.0.1"
readonly OTHER_WAN_PEER_ADDR="11.88.0.2"
readonly OTHER_UUID="3a6f9d2e-7c41-4b8a-9e15-0a1b2c3d4e60"
readonly LAN_DEVICE_ADDR="10.77.0.3"

in_ns() {
    local ns="$1"
    shift
    ip netns exec "$ns" "$@"
}

ns_exists() {
    ip netns list | awk '{print $1}' | grep -qx -- "$1"
}

# daemon_pid [PID_FILE CONF]: the main router's daemon unless told another.
daemon_pid() {
    local pid_file="${1:-$PID_FILE}" conf="${2:-$CONF}" pid
    [[ -r "$pid_file" ]] || return 1
    pid="$(tr -dc '0-9' <"$pid_file")"
    [[ -n "$pid" ]] || return 1
    # Only a miniupnpd of ours counts; a stale file may name a reused pid.
    [[ "$(cat "/proc/${pid}/comm" 2>/dev/null)" == "miniupnpd" ]] || return 1
    grep -qF -- "$conf" "/proc/${pid}/cmdline" 2>/dev/null || return 1
    echo "$pid"
}

# A killed daemon may linger as a zombie until its parent reaps it.
alive() {
    local state
    state="$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" || return 1
    [[ -n "$state" && "$state" != "Z" ]]
}

# stop_daemon [PID_FILE CONF]
stop_daemon() {
    local pid_file="${1:-$PID_FILE}" pid
    if pid="$(daemon_pid "$@")"; then
        kill -TERM "$pid" 2>/dev/null || true
        # Let it finish its shutdown (lease file, rules) before forcing it.
        for _ in $(seq 50); do
            alive "$pid" || break
            sleep 0.1
        done
        if alive "$pid"; then
            kill -KILL "$pid" 2>/dev/null || true
        fi
    fi
    rm -f "$pid_file"
}

delete_namespaces() {
    local ns pid
    for ns in "$NS_CLIENT" "$NS_WAN" "$NS_ROUTER" "$NS_OTHER"; do
        if ns_exists "$ns"; then
            # Whatever still runs in the namespace was started through this
            # sandbox (a test's client, say); it must not outlive it.
            for pid in $(ip netns pids "$ns" 2>/dev/null); do
                kill -KILL "$pid" 2>/dev/null || true
            done
            ip netns delete "$ns"
        fi
    done
}

cmd_down() {
    stop_daemon
    stop_daemon "$OTHER_PID_FILE" "$OTHER_CONF"
    delete_namespaces
    rm -rf "$RUN_DIR"
}

setup_links() {
    local ns
    for ns in "$NS_ROUTER" "$NS_CLIENT" "$NS_WAN"; do
        ip netns add "$ns"
        in_ns "$ns" ip link set lo up
    done

    # Made first, so that the client's system lists this network before the router's.
    if [[ "$TWO_NETS" == 1 ]]; then
        setup_other_network
    fi

    if [[ "$LAN_DEVICE" == 1 ]]; then
        setup_lan_bridge
    else
        ip link add "$IF_LAN_ROUTER" netns "$NS_ROUTER" type veth \
            peer name "$IF_LAN_CLIENT" netns "$NS_CLIENT"
    fi
    ip link add "$IF_WAN_ROUTER" netns "$NS_ROUTER" type veth \
        peer name "$IF_WAN_PEER" netns "$NS_WAN"

    in_ns "$NS_ROUTER" ip addr add "${ROUTER_LAN_ADDR}/${LAN_PREFIX}" dev "$IF_LAN_ROUTER"
    in_ns "$NS_ROUTER" ip addr add "${EXT_ADDR}/${WAN_PREFIX}" dev "$IF_WAN_ROUTER"
    in_ns "$NS_ROUTER" ip link set "$IF_LAN_ROUTER" up
    in_ns "$NS_ROUTER" ip link set "$IF_WAN_ROUTER" up
    in_ns "$NS_ROUTER" ip route add default via "$WAN_PEER_ADDR" dev "$IF_WAN_ROUTER"
    # /proc/sys/net follows the namespace; sysctl(8) is not on minimal systems.
    in_ns "$NS_ROUTER" sh -c 'echo 1 >/proc/sys/net/ipv4/ip_forward'

    in_ns "$NS_CLIENT" ip addr add "${CLIENT_ADDR}/${LAN_PREFIX}" dev "$IF_LAN_CLIENT"
    in_ns "$NS_CLIENT" ip link set "$IF_LAN_CLIENT" up
    if [[ "$TWO_NETS" == 1 ]]; then
        # As with a VPN up: the default route and the multicast group leave through the
        # other network, so only a search sent on each network reaches the router.
        in_ns "$NS_CLIENT" ip route add default via "$OTHER_LAN_ADDR" dev "$IF_OTHER_CLIENT"
        in_ns "$NS_CLIENT" ip route add 239.0.0.0/8 dev "$IF_OTHER_CLIENT"
    else
        in_ns "$NS_CLIENT" ip route add default via "$ROUTER_LAN_ADDR" dev "$IF_LAN_CLIENT"
        # SSDP search goes to 239.255.255.250; pin it to the LAN link explicitly.
        in_ns "$NS_CLIENT" ip route add 239.0.0.0/8 dev "$IF_LAN_CLIENT"
    fi

    in_ns "$NS_WAN" ip addr add "${WAN_PEER_ADDR}/${WAN_PREFIX}" dev "$IF_WAN_PEER"
    in_ns "$NS_WAN" ip link set "$IF_WAN_PEER" up
    if [[ "$IPV6" == 1 ]]; then
        setup_ipv6
    fi
    if [[ "$OTHER_ROUTER" == 1 ]]; then
        setup_other_wan
    fi
}

# nodad: the addresses are usable at once, not after duplicate address detection.
setup_ipv6() {
    in_ns "$NS_ROUTER" ip -6 addr add "${ROUTER_LAN_ADDR6}/${LAN6_PREFIX}" dev "$IF_LAN_ROUTER" nodad
    in_ns "$NS_ROUTER" ip -6 addr add "${EXT_ADDR6}/${LAN6_PREFIX}" dev "$IF_WAN_ROUTER" nodad
    in_ns "$NS_ROUTER" ip -6 route add default via "$WAN_PEER_ADDR6" dev "$IF_WAN_ROUTER"
    in_ns "$NS_ROUTER" sh -c 'echo 1 >/proc/sys/net/ipv6/conf/all/forwarding'
    in_ns "$NS_CLIENT" ip -6 addr add "${CLIENT_ADDR6}/${LAN6_PREFIX}" dev "$IF_LAN_CLIENT" nodad
    in_ns "$NS_CLIENT" ip -6 addr add "${CLIENT_OTHER_ADDR6}/${LAN6_PREFIX}" dev "$IF_LAN_CLIENT" nodad
    in_ns "$NS_CLIENT" ip -6 route add default via "$ROUTER_LAN_ADDR6" dev "$IF_LAN_CLIENT"
    in_ns "$NS_WAN" ip -6 addr add "${WAN_PEER_ADDR6}/${LAN6_PREFIX}" dev "$IF_WAN_PEER" nodad
}

# The client's second network: vpn0 to a namespace holding nothing but the far address,
# unless a second router is asked for there.
setup_other_network() {
    ip netns add "$NS_OTHER"
    in_ns "$NS_OTHER" ip link set lo up
    ip link add "$IF_OTHER_CLIENT" netns "$NS_CLIENT" type veth \
        peer name "$IF_LAN_ROUTER" netns "$NS_OTHER"
    in_ns "$NS_CLIENT" ip addr add "${CLIENT_OTHER_ADDR}/${LAN_PREFIX}" dev "$IF_OTHER_CLIENT"
    in_ns "$NS_CLIENT" ip link set "$IF_OTHER_CLIENT" up
    in_ns "$NS_OTHER" ip addr add "${OTHER_LAN_ADDR}/${LAN_PREFIX}" dev "$IF_LAN_ROUTER"
    in_ns "$NS_OTHER" ip link set "$IF_LAN_ROUTER" up
}

# The router's LAN side as a bridge with the client and the LAN's second device on it;
# without snooping, the bridge hands the search's group to both daemons.
setup_lan_bridge() {
    ip netns add "$NS_OTHER"
    in_ns "$NS_OTHER" ip link set lo up
    in_ns "$NS_ROUTER" ip link add "$IF_LAN_ROUTER" type bridge mcast_snooping 0
    # What the bridge carries between the LAN's devices is none of the router's firewall's
    # business, as on a home router's switch; br_netfilter would hand it to its forward chain.
    in_ns "$NS_ROUTER" sh -c 'f=/proc/sys/net/bridge/bridge-nf-call-iptables; [ ! -e "$f" ] || echo 0 >"$f"'
    ip link add lanc0 netns "$NS_ROUTER" type veth peer name "$IF_LAN_CLIENT" netns "$NS_CLIENT"
    ip link add lanm0 netns "$NS_ROUTER" type veth peer name "$IF_LAN_ROUTER" netns "$NS_OTHER"
    local port
    for port in lanc0 lanm0; do
        in_ns "$NS_ROUTER" ip link set "$port" master "$IF_LAN_ROUTER"
        in_ns "$NS_ROUTER" ip link set "$port" up
    done
    in_ns "$NS_OTHER" ip addr add "${LAN_DEVICE_ADDR}/${LAN_PREFIX}" dev "$IF_LAN_ROUTER"
    in_ns "$NS_OTHER" ip link set "$IF_LAN_ROUTER" up
}

# The second router's upstream ends in the same WAN namespace as the first one's.
setup_other_wan() {
    ip link add "$IF_WAN_ROUTER" netns "$NS_OTHER" type veth \
        peer name "$IF_OTHER_WAN_PEER" netns "$NS_WAN"
    in_ns "$NS_OTHER" ip addr add "${OTHER_EXT_ADDR}/${WAN_PREFIX}" dev "$IF_WAN_ROUTER"
    in_ns "$NS_OTHER" ip link set "$IF_WAN_ROUTER" up
    in_ns "$NS_OTHER" ip route add default via "$OTHER_WAN_PEER_ADDR" dev "$IF_WAN_ROUTER"
    in_ns "$NS_OTHER" sh -c 'echo 1 >/proc/sys/net/ipv4/ip_forward'
    in_ns "$NS_WAN" ip addr add "${OTHER_WAN_PEER_ADDR}/${WAN_PREFIX}" dev "$IF_OTHER_WAN_PEER"
    in_ns "$NS_WAN" ip link set "$IF_OTHER_WAN_PEER" up
}

cmd_up() {
    case "$IGD_VERSION" in
        1 | 2) ;;
        *)
            echo "router.sh: VELMORA_SANDBOX_IGD must be 1 or 2, not '${IGD_VERSION}'" >&2
            exit 2
            ;;
    esac
    local setting
    for setting in "VELMORA_SANDBOX_UPNP=${UPNP}" "VELMORA_SANDBOX_NATPMP=${NATPMP}" "VELMORA_SANDBOX_UPTIME=${UPTIME}"; do
        case "${setting#*=}" in
            yes | no) ;;
            *)
                echo "router.sh: ${setting%%=*} must be yes or no, not '${setting#*=}'" >&2
                exit 2
                ;;
        esac
    done
    if [[ "$OTHER_ROUTER" == 1 && "$TWO_NETS" != 1 && "$LAN_DEVICE" != 1 ]]; then
        echo "router.sh: VELMORA_SANDBOX_OTHER_ROUTER=1 needs VELMORA_SANDBOX_TWO_NETS=1" >&2
        exit 2
    fi
    if [[ "$LAN_DEVICE" == 1 && "$TWO_NETS" == 1 ]]; then
        echo "router.sh: VELMORA_SANDBOX_LAN_DEVICE=1 and VELMORA_SANDBOX_TWO_NETS=1 exclude each other" >&2
        exit 2
    fi
    cmd_down
    mkdir -p "$RUN_DIR"
    write_client_hosts
    setup_links
    in_ns "$NS_ROUTER" bash "${SCRIPT_DIR}/nft-setup.sh" "$IF_LAN_ROUTER" "$IF_WAN_ROUTER"
    write_config "$CONF" "$EXT_ADDR" "$LEASE_FILE" "$UUID" "10.77.0.0" "Velmora sandbox router"
    start_daemon "$NS_ROUTER" "$CONF" "$PID_FILE" "$LOG_FILE"
    if [[ "$OTHER_ROUTER" == 1 ]]; then
        in_ns "$NS_OTHER" bash "${SCRIPT_DIR}/nft-setup.sh" "$IF_LAN_ROUTER" "$IF_WAN_ROUTER"
        local other_lan="10.88.0.0"
        [[ "$LAN_DEVICE" == 1 ]] && other_lan="10.77.0.0"
        write_config "$OTHER_CONF" "$OTHER_EXT_ADDR" "$OTHER_LEASE_FILE" "$OTHER_UUID" "$other_lan" \
            "Velmora sandbox router 2"
        start_daemon "$NS_OTHER" "$OTHER_CONF" "$OTHER_PID_FILE" "$OTHER_LOG_FILE"
    fi
}

# A reboot of the router: the daemon says goodbye, and comes back with neither its rules nor
# the lease file it would otherwise restore them from.
cmd_restart_flushed() {
    stop_daemon
    rm -f "$LEASE_FILE"
    in_ns "$NS_ROUTER" bash "${SCRIPT_DIR}/nft-setup.sh" "$IF_LAN_ROUTER" "$IF_WAN_ROUTER"
    start_daemon "$NS_ROUTER" "$CONF" "$PID_FILE" "$LOG_FILE"
}

# With two networks the host name resolves to both addresses, as on a PC with a VPN up.
write_client_hosts() {
    {
        printf '127.0.0.1\tlocalhost\n'
        if [[ "$TWO_NETS" == 1 ]]; then
            printf '%s\t%s\n' "$CLIENT_OTHER_ADDR" "$CLIENT_HOSTNAME"
        fi
        printf '%s\t%s\n' "$CLIENT_ADDR" "$CLIENT_HOSTNAME"
    } >"$CLIENT_HOSTS"
}

# write_config CONF EXT_ADDR LEASE_FILE UUID LAN_NETWORK FRIENDLY_NAME
write_config() {
    local conf="$1" ext_addr="$2" lease_file="$3" uuid="$4" lan_network="$5" friendly_name="$6"
    # Left out, the daemon serves its package default, an IGD v2 description.
    local igd_v1=""
    [[ "$IGD_VERSION" == 1 ]] && igd_v1="force_igd_desc_v1=yes"
    local min_lifetime=""
    local ipv6="ipv6_disable=yes"
    [[ "$IPV6" == 1 ]] && ipv6=$'ipv6_disable=no\next_ifname6='"${IF_WAN_ROUTER}"
    [[ -n "$MIN_LIFETIME" ]] && min_lifetime="min_lifetime=${MIN_LIFETIME}"
    cat >"$conf" <<EOF
ext_ifname=${IF_WAN_ROUTER}
ext_ip=${ext_addr}
listening_ip=${IF_LAN_ROUTER}
${ipv6}
http_port=${HTTP_PORT}
enable_upnp=${UPNP}
enable_natpmp=${NATPMP}
${igd_v1}
${min_lifetime}
secure_mode=${SECURE_MODE}
system_uptime=${UPTIME}
notify_interval=60
clean_ruleset_interval=600
lease_file=${lease_file}
uuid=${uuid}
serial=00000001
model_number=1
friendly_name=${friendly_name}
upnp_table_name=filter
upnp_nat_table_name=filter
upnp_forward_chain=miniupnpd
upnp_nat_chain=prerouting_miniupnpd
upnp_nat_postrouting_chain=postrouting_miniupnpd
allow 1-65535 ${lan_network}/${LAN_PREFIX} 1-65535
deny 0-65535 0.0.0.0/0 0-65535
EOF
}

http_listening() {
    # No ss filter expression: this kernel rejects its bytecode with EINVAL.
    local sockets
    sockets="$(in_ns "$1" ss -Hltn 2>/dev/null)" || return 1
    awk '{print $4}' <<<"$sockets" | grep -q ":${HTTP_PORT}\$"
}

# NAT-PMP and PCP share UDP port 5351.
natpmp_listening() {
    local sockets
    sockets="$(in_ns "$1" ss -Hlun 2>/dev/null)" || return 1
    awk '{print $4}' <<<"$sockets" | grep -q ":5351\$"
}

# serving NAMESPACE CONF PID_FILE: the daemon is up once each protocol it serves listens.
serving() {
    local ns="$1" conf="$2" pid_file="$3"
    daemon_pid "$pid_file" "$conf" >/dev/null || return 1
    [[ "$UPNP" == no ]] || http_listening "$ns" || return 1
    [[ "$NATPMP" == no ]] || natpmp_listening "$ns"
}

# start_daemon NAMESPACE CONF PID_FILE LOG_FILE
start_daemon() {
    local ns="$1" conf="$2" pid_file="$3" log_file="$4"
    # The daemon detaches itself and writes its own pid file. Its debug mode (-d)
    # keeps the log on stderr, in the run dir, but writes every rule on every
    # wake-up, to the console too: a 40-entry listing then takes seconds rather
    # than milliseconds, so it is only for looking into a problem.
    if [[ "$DEBUG" == 1 ]]; then
        in_ns "$ns" setsid -f /usr/sbin/miniupnpd -d -f "$conf" -P "$pid_file" \
            </dev/null >"$log_file" 2>&1
    else
        in_ns "$ns" /usr/sbin/miniupnpd -f "$conf" -P "$pid_file" </dev/null >"$log_file" 2>&1
    fi
    for _ in $(seq 100); do
        if serving "$ns" "$conf" "$pid_file"; then
            return 0
        fi
        sleep 0.05
    done
    echo "router.sh: miniupnpd did not come up; its log:" >&2
    cat "$log_file" >&2 || true
    cmd_down
    return 1
}

# Like a PC on a home LAN, the client's own host name resolves to its LAN
# address, so a program that looks up its addresses by host name finds
# 10.77.0.2 rather than the host's. Hostname and hosts file are private to the
# command (own UTS and mount namespaces); the host's stay untouched.
cmd_exec_client() {
    if [[ $# -lt 1 ]]; then
        echo "router.sh: exec-client needs a command" >&2
        exit 2
    fi
    # shellcheck disable=SC2016 # expanded by the inner shell
    in_ns "$NS_CLIENT" unshare --uts --mount sh -c \
        'mount --bind "$1" /etc/hosts && hostname "$2" && shift 2 && exec "$@"' \
        sh "$CLIENT_HOSTS" "$CLIENT_HOSTNAME" "$@"
}

cmd_status() {
    local ns pid ok=0
    local namespaces=("$NS_ROUTER" "$NS_CLIENT" "$NS_WAN")
    [[ "$TWO_NETS" == 1 || "$LAN_DEVICE" == 1 ]] && namespaces+=("$NS_OTHER")
    for ns in "${namespaces[@]}"; do
        if ns_exists "$ns"; then
            echo "namespace ${ns}: present"
        else
            echo "namespace ${ns}: missing"
            ok=1
        fi
    done
    if pid="$(daemon_pid)"; then
        echo "miniupnpd: running, pid ${pid}"
    else
        echo "miniupnpd: not running"
        ok=1
    fi
    if ns_exists "$NS_ROUTER"; then
        in_ns "$NS_ROUTER" ss -Hlnp 2>/dev/null | grep miniupnpd || true
    fi
    if [[ "$OTHER_ROUTER" == 1 ]]; then
        if pid="$(daemon_pid "$OTHER_PID_FILE" "$OTHER_CONF")"; then
            echo "second miniupnpd: running, pid ${pid}"
        else
            echo "second miniupnpd: not running"
            ok=1
        fi
    fi
    return "$ok"
}

cmd_env() {
    cat <<EOF
VELMORA_NS_ROUTER=${NS_ROUTER}
VELMORA_NS_CLIENT=${NS_CLIENT}
VELMORA_NS_WAN=${NS_WAN}
VELMORA_ROUTER_LAN_ADDR=${ROUTER_LAN_ADDR}
VELMORA_CLIENT_ADDR=${CLIENT_ADDR}
VELMORA_CLIENT_HOSTNAME=${CLIENT_HOSTNAME}
VELMORA_EXT_ADDR=${EXT_ADDR}
VELMORA_HTTP_PORT=${HTTP_PORT}
VELMORA_ROOT_DESC_URL=http://${ROUTER_LAN_ADDR}:${HTTP_PORT}/rootDesc.xml
VELMORA_IGD_VERSION=${IGD_VERSION}
VELMORA_UPNP=${UPNP}
VELMORA_ROUTER_LAN_ADDR6=${ROUTER_LAN_ADDR6}
VELMORA_CLIENT_ADDR6=${CLIENT_ADDR6}
VELMORA_CLIENT_OTHER_ADDR6=${CLIENT_OTHER_ADDR6}
VELMORA_NATPMP=${NATPMP}
VELMORA_RUN_DIR=${RUN_DIR}
EOF
    if [[ "$TWO_NETS" == 1 ]]; then
        cat <<EOF
VELMORA_NS_OTHER=${NS_OTHER}
VELMORA_OTHER_LAN_ADDR=${OTHER_LAN_ADDR}
VELMORA_CLIENT_OTHER_ADDR=${CLIENT_OTHER_ADDR}
EOF
    fi
    if [[ "$OTHER_ROUTER" == 1 ]]; then
        cat <<EOF
VELMORA_OTHER_EXT_ADDR=${OTHER_EXT_ADDR}
VELMORA_OTHER_ROOT_DESC_URL=http://$([[ "$LAN_DEVICE" == 1 ]] && echo "$LAN_DEVICE_ADDR" || echo "$OTHER_LAN_ADDR"):${HTTP_PORT}/rootDesc.xml
EOF
    fi
}

main() {
    if [[ $# -lt 1 ]]; then
        usage >&2
        exit 2
    fi
    local cmd="$1"
    shift
    case "$cmd" in
        up) cmd_up ;;
        down) cmd_down ;;
        status) cmd_status ;;
        env) cmd_env ;;
        exec-client) cmd_exec_client "$@" ;;
        exec-router) in_ns "$NS_ROUTER" "$@" ;;
        ruleset) in_ns "$NS_ROUTER" nft list ruleset ;;
        log) cat "$LOG_FILE" ;;
        restart-flushed) cmd_restart_flushed ;;
        exec-other) in_ns "$NS_OTHER" "$@" ;;
        ruleset-other) in_ns "$NS_OTHER" nft list ruleset ;;
        log-other) cat "$OTHER_LOG_FILE" ;;
        -h | --help | help) usage ;;
        *)
            usage >&2
            exit 2
            ;;
    esac
}

main "$@"
