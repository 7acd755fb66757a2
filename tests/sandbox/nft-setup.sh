#!/bin/bash
# Tables and chains that miniupnpd's nftables backend fills in; run inside the
# router namespace only (router.sh does), never on the host.
set -euo pipefail

if [[ $# -ne 2 ]]; then
    echo "Usage: nft-setup.sh LAN_IFNAME WAN_IFNAME" >&2
    exit 2
fi
readonly LAN_IF="$1"
readonly WAN_IF="$2"

# The daemon (2.3.x) keeps its filter and NAT rules in one inet table named
# "filter" and only adds rules to existing chains; it creates nothing itself.
nft -f - <<NFT
table inet filter
delete table inet filter

table inet filter {
    chain forward {
        type filter hook forward priority 0; policy drop;
        ct state established,related accept
        iifname "${LAN_IF}" oifname "${WAN_IF}" accept
        # Inbound WAN traffic passes only where a mapping opened it.
        jump miniupnpd
    }

    chain miniupnpd {
    }

    chain prerouting {
        type nat hook prerouting priority -100; policy accept;
        jump prerouting_miniupnpd
    }

    chain postrouting {
        type nat hook postrouting priority 100; policy accept;
        jump postrouting_miniupnpd
        oifname "${WAN_IF}" masquerade
    }

    chain prerouting_miniupnpd {
    }

    chain postrouting_miniupnpd {
    }
}
NFT
