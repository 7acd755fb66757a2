#!/usr/bin/env bash
# Installs what the build, the tests and the sandbox router need, when missing.
# Debian 12, as root (or through sudo).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  googletest libgtest-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev fonts-dejavu-core
  iproute2 nftables miniupnpd-nftables miniupnpc natpmpc
  time python3 python3-jsonschema
  nlohmann-json3-dev
)

bash "$(dirname "$0")/apt-install-missing.sh" "${packages[@]}"
# The router daemon is only ever started by the tests, inside their own namespaces.
if command -v systemctl >/dev/null 2>&1 &&
  { systemctl is-enabled --quiet miniupnpd 2>/dev/null || systemctl is-active --quiet miniupnpd 2>/dev/null; }; then
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  "${as_root[@]}" systemctl disable --now miniupnpd >/dev/null 2>&1 || true
fi
