#!/usr/bin/env bash
# Installs what the Windows build and its tests under Wine need, when missing.
# Debian 12, as root (or through sudo).
set -euo pipefail

packages=(
  cmake ninja-build zip
  g++-mingw-w64-x86-64-posix mingw-w64-tools
  googletest libgtest-dev
  wine wine64 fonts-wine
  iproute2 procps
)
# The screenshot of the Windows dialog needs a virtual X server and a way to grab it.
[ "${VELMORA_WINDOWS_SCREENSHOT:-0}" = 1 ] && packages+=(xvfb x11-utils imagemagick)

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
