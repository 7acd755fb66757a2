#!/bin/bash
# Installs what the sandbox router needs on Debian, only what is missing, and
# makes sure no router daemon is left running on the host's own interfaces.
set -euo pipefail

readonly PACKAGES=(miniupnpd-nftables nftables miniupnpc iproute2)

SUDO=()
if [[ "$(id -u)" -ne 0 ]]; then
    SUDO=(sudo)
fi

installed() {
    [[ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" == "install ok installed" ]]
}

missing=()
for pkg in "${PACKAGES[@]}"; do
    if ! installed "$pkg"; then
        missing+=("$pkg")
    fi
done

if [[ ${#missing[@]} -eq 0 ]]; then
    echo "install-deps.sh: all present: ${PACKAGES[*]}"
    exit 0
fi

# Forbid service starts while installing: the daemon must only ever run in
# the sandbox's router namespace. An existing policy is the admin's; keep it.
readonly POLICY=/usr/sbin/policy-rc.d
own_policy=0
if [[ ! -e "$POLICY" ]]; then
    printf '#!/bin/sh\nexit 101\n' | "${SUDO[@]}" tee "$POLICY" >/dev/null
    "${SUDO[@]}" chmod 755 "$POLICY"
    own_policy=1
fi
remove_policy() {
    if [[ "$own_policy" -eq 1 ]]; then
        "${SUDO[@]}" rm -f "$POLICY"
    fi
}
trap remove_policy EXIT

echo "install-deps.sh: installing ${missing[*]}"
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q \
    --no-install-recommends "${missing[@]}"

# miniupnpd-nftables ships no service; the separate "miniupnpd" package does.
# Should that be on the machine, keep its host-wide daemon stopped and off.
if command -v systemctl >/dev/null && [[ -d /run/systemd/system ]]; then
    "${SUDO[@]}" systemctl disable --now miniupnpd.service >/dev/null 2>&1 || true
fi
if [[ -x /etc/init.d/miniupnpd ]]; then
    "${SUDO[@]}" /etc/init.d/miniupnpd stop >/dev/null 2>&1 || true
    "${SUDO[@]}" update-rc.d miniupnpd disable >/dev/null 2>&1 || true
fi
