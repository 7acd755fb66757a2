#!/usr/bin/env bash
# Installs what the build, the tests and the sandbox router need, when missing.
# Debian 12, as root (or through sudo).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  googletest libgtest-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev fonts-dejavu-core
  iproute2 nftables miniupnpd-nftables miniupnpc
  time python3
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
# The router daemon is only ever started by the tests, inside their own namespaces.
if command -v systemctl >/dev/null 2>&1; then
  "${as_root[@]}" systemctl disable --now miniupnpd >/dev/null 2>&1 || true
fi
